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

// A number in plain decimal notation ("-2.5", "1e3"), nothing else: no hex,
// inf or nan, no surrounding text. False when `text` is not one.
bool parseDecimal(const std::string& text, double& value);

// The list's entries in order; entries without a 16-bit "=value" are skipped.
std::vector<ChoiceEntry> parseChoiceList(const std::string& list);

}  // namespace host
