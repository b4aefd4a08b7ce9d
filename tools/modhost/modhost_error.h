// The one kind of failure modhost reports: a message for the user, printed as
// a single line. Thrown only while setting up or finishing a render, never
// from inside the block loop's module calls.
#pragma once

#include <stdexcept>
#include <string>

namespace modhost {

class ModhostError : public std::runtime_error {
public:
    explicit ModhostError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace modhost
