// A module's pins as a host reads them, checked against a table of what each
// pin should be. Shared by the module tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "module_instance.h"

struct ExpectedPin {
    const char* name;
    PinDirection direction;
    PinDataType dataType;
    std::optional<std::string> defaultText;  // nullopt: not written
    std::optional<std::string> enumList;     // nullopt: not written
};

// Every declared pin as the table says, no flags, and each pin bound to a
// member of its own.
inline void expectPins(host::ModuleInstance& instance, const std::vector<ExpectedPin>& expected) {
    const auto& pins = instance.pins();
    ASSERT_EQ(pins.size(), expected.size());
    std::vector<void*> variables;
    for (size_t i = 0; i < pins.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "pin " << i << " " << expected[i].name);
        EXPECT_EQ(pins[i].name, expected[i].name);
        EXPECT_EQ(pins[i].direction, expected[i].direction);
        EXPECT_EQ(pins[i].dataType, expected[i].dataType);
        EXPECT_EQ(pins[i].defaultText, expected[i].defaultText);
        EXPECT_EQ(pins[i].enumList, expected[i].enumList);
        EXPECT_EQ(pins[i].flags, 0);
        EXPECT_NE(pins[i].variable, nullptr);
        variables.push_back(pins[i].variable);
    }
    std::sort(variables.begin(), variables.end());
    EXPECT_EQ(std::unique(variables.begin(), variables.end()), variables.end()) << "each pin has its own member";
}

// getPinInfo declines every index outside the table and leaves the host's record
// exactly as it was.
inline void expectNoPinsAt(host::ModuleInstance& instance, std::initializer_list<int32_t> indexes) {
    for (int32_t index : indexes) {
        PinInfo info;
        std::memset(&info, 0xA5, sizeof info);
        const PinInfo before = info;
        EXPECT_FALSE(instance.getPinInfo(index, &info)) << "index " << index;
        EXPECT_EQ(std::memcmp(&info, &before, sizeof info), 0) << "index " << index;
    }
}
