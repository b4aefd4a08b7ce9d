/*
 * Reads all of standard input as one string for a named reader, allowing only one reader per
 * process, and refuses a terminal.
 */
#include "standard_input.h"

#include <unistd.h>

#include <iostream>
#include <iterator>

#include "modhost_error.h"

namespace modhost {

std::string readStandardInput(const std::string& what) {
    static std::string takenBy;
    if (!takenBy.empty()) throw ModhostError(what + " and " + takenBy + " both read standard input");
    // Recorded before the terminal check, so even a refused attempt claims standard input.
    takenBy = what;
    if (isatty(STDIN_FILENO) != 0) throw ModhostError(what + " is standard input, but that is a terminal");
    std::string data((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    if (std::cin.bad()) throw ModhostError("cannot read " + what + " from standard input");
    return data;
}

}  // namespace modhost
