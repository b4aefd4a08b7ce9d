// Standard input, read whole where a patch or an input file is named "-". It
// can be read once per run: a second use is an error.
#pragma once

#include <string>

namespace modhost {

// All of standard input; throws ModhostError naming `what` when it was taken
// already or comes from a terminal.
std::string readStandardInput(const std::string& what);

}  // namespace modhost
