// Reads the names a shared library file exports, from the file itself: the
// export directory of a Windows DLL (PE), or the defined global dynamic
// symbols of an ELF64 shared object. Lets a test prove a deliverable exports
// exactly its entry points, on either platform.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace host {

struct ExportTable {
    std::string format;        // "PE32", "PE32+" or "ELF64"
    uint16_t machine = 0;      // 0x14c for 32-bit x86 (PE), 62 for x86-64 (ELF)
    std::vector<std::string> names;  // sorted
    // The shared libraries the file needs at load time (PE imports, ELF DT_NEEDED), sorted.
    std::vector<std::string> neededLibraries;
};

// Nullopt with a reason in `error` when the file cannot be read or parsed.
std::optional<ExportTable> readExportTable(const std::string& path, std::string& error);

}  // namespace host
