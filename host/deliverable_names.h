// The four deliverables: the short name users type and the library's file stem.
#pragma once

#include <array>
#include <string_view>

namespace host {

struct DeliverableName {
    std::string_view alias;
    std::string_view stem;
};

inline constexpr std::array<DeliverableName, 4> kDeliverables = {{
    {"oscillator", "Orlo_Tessel_SE"},
    {"reverb", "Orlo_Morvane"},
    {"vocoder", "Orlo_Voccoder"},
    {"logic", "Kestrin"},
}};

}  // namespace host
