// What a module asked of its host, as the host library recorded it.
#pragma once

#include <cstdint>
#include <vector>

#include "module_instance.h"

// The requests with one opcode, in the order they were made.
inline std::vector<host::HostRequest> requestsWithOpcode(const host::ModuleInstance& instance, int32_t opcode) {
    std::vector<host::HostRequest> found;
    for (const host::HostRequest& r : instance.requests())
        if (r.opcode == opcode) found.push_back(r);
    return found;
}
