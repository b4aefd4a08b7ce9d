// A choice pin's list as modules publish it: "Label=value,Label=value".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

struct ChoiceEntry {
    std::string label;
    int16_t value = 0;
};

// The list's entries in order; entries without a 16-bit "=value" are skipped.
std::vector<ChoiceEntry> parseChoiceList(const std::string& list);

}  // namespace host
