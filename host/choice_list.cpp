/*
 * Splits a choice pin's list into label/value pairs. parseChoiceList cuts the text at each comma
 * and passes the text after each entry's last '=' to parseDecimal. It keeps only entries whose
 * value lies within the int16_t range.
 */
#include "choice_list.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace host {

// strtod alone would also take hex, inf and nan.
bool parseDecimal(const std::string& text, double& value) {
    if (text.empty()) return false;
    for (char c : text)
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
            return false;
    errno = 0;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() && errno == 0 && std::isfinite(value);
}

std::vector<ChoiceEntry> parseChoiceList(const std::string& list) {
    std::vector<ChoiceEntry> entries;
    size_t start = 0;
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        if (comma == std::string::npos) comma = list.size();
        const std::string entry = list.substr(start, comma - start);
        // The last '=' splits the entry, so "a=b=3" gives label "a=b" and value 3. "Hi=2.7" keeps
        // 2, because the cast truncates toward zero.
        const size_t equals = entry.rfind('=');
        double value = 0.0;
        if (equals != std::string::npos && parseDecimal(entry.substr(equals + 1), value) &&
            value >= std::numeric_limits<int16_t>::min() && value <= std::numeric_limits<int16_t>::max())
            entries.push_back({entry.substr(0, equals), static_cast<int16_t>(value)});
        start = comma + 1;
    }
    return entries;
}

}  // namespace host
