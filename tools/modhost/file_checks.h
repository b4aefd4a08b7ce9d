// What a path the user gave turns out to be, said in one line: a missing file,
// a directory or a device where a file was meant, or an output that would
// overwrite one of the render's own inputs.
#pragma once

#include <string>

namespace modhost {

// "-" stands for standard input or output wherever a file is named.
inline constexpr const char* kStandardStream = "-";

// Throws ModhostError unless `path` is a regular file (or a link to one):
// "<what> '<path>' does not exist", "... is a directory", "... is not a regular file".
void requireRegularFile(const std::string& path, const std::string& what);
// The same for a directory.
void requireDirectory(const std::string& path, const std::string& what);

// Whether two paths name the same existing file, however spelt (links, "./").
bool sameFile(const std::string& a, const std::string& b);

}  // namespace modhost
