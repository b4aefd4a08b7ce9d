// Checks a library file before the system loader maps it. A truncated or
// damaged file can crash the process inside dlopen or LoadLibrary (a mapped
// segment past the end of the file faults when touched), so the host reads
// the headers itself first: the format and machine this host loads, and every
// section and segment lying within the file.
#pragma once

#include <optional>
#include <string>

namespace host {

// Nullopt when the file looks loadable; otherwise why not, as one line that
// names the file.
std::optional<std::string> checkLibraryFile(const std::string& path);

}  // namespace host
