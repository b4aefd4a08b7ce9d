// One request a module made of its host, as the host received it.
#pragma once

#include <cstdint>
#include <ostream>

namespace host {

struct HostRequest {
    int32_t opcode = 0;
    int32_t index = 0;
    int32_t value = 0;
    intptr_t ptr = 0;
    float opt = 0.0f;

    bool operator==(const HostRequest&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const HostRequest& r) {
    return out << "{opcode " << r.opcode << ", index " << r.index << ", value " << r.value
               << ", ptr " << r.ptr << ", opt " << r.opt << "}";
}

}  // namespace host
