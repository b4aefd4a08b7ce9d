/*
 * Decides whether a file can be loaded as a library by this build, returning a reason when it
 * cannot and nullopt when it can. checkLibraryFile first asks the filesystem about the path, then
 * opens a FileView and picks checkElf or checkPe by the leading magic. It refuses the format this
 * platform does not load. Each checker reads only header fields through FileView's bounded reads.
 * It confirms the format, type and machine, and that every table, segment or section the headers
 * describe lies inside the file's size.
 */
#include "library_file_check.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace host {
namespace {

// What this build's loader accepts: the format and machine of the host itself.
#if defined(_WIN32)
constexpr bool kWantElf = false;
#else
// Every build without _WIN32 expects ELF shared objects.
constexpr bool kWantElf = true;
#endif
#if defined(_WIN64)
constexpr uint16_t kPeMagic = 0x20b, kPeMachine = 0x8664;  // PE32+, x86-64
#else
// Any build without _WIN64 expects PE32 for 32-bit x86. These two constants are compared only in
// checkPe.
constexpr uint16_t kPeMagic = 0x10b, kPeMachine = 0x14c;  // PE32, 32-bit x86
#endif
#if defined(__x86_64__)
constexpr uint16_t kElfMachine = 62;  // EM_X86_64
#elif defined(__aarch64__)
constexpr uint16_t kElfMachine = 183;  // EM_AARCH64
#else
// Zero turns off checkElf's machine test, so an ELF file for any machine passes on other
// architectures.
constexpr uint16_t kElfMachine = 0;  // not checked
#endif

// The file's bytes are read on demand, each read checked against its size.
class FileView {
public:
    // The size comes from the caller rather than the stream, so within() checks against the
    // filesystem's figure.
    FileView(const std::string& path, uint64_t size) : in_(path, std::ios::binary), size_(size) {}
    bool isOpen() const { return bool(in_); }
    uint64_t size() const { return size_; }
    // Neither side can overflow: offset is bounded by size first, then length is compared with
    // what remains. With size 100, offset 96 and length 8, the check fails since 8 > 4.
    bool within(uint64_t offset, uint64_t length) const { return offset <= size_ && length <= size_ - offset; }

    template <class T>
    std::optional<T> read(uint64_t offset) {
        if (!within(offset, sizeof(T))) return std::nullopt;
        T value;
        // A stream left failed by an earlier short read would refuse both the seek and the read,
        // so its flags are reset first.
        in_.clear();
        in_.seekg(std::streamoff(offset));
        if (!in_.read(reinterpret_cast<char*>(&value), sizeof value)) return std::nullopt;
        return value;
    }

private:
    std::ifstream in_;
    uint64_t size_;
};

std::string bytes(uint64_t count) { return std::to_string(count) + " bytes"; }

std::optional<std::string> checkElf(FileView& file) {
    // A file shorter than 64 bytes stops here; every header field read below lies within those
    // bytes.
    if (file.size() < 64) return "its ELF header is cut short";
    const auto ident = file.read<std::array<uint8_t, 16>>(0);
    if (!ident || (*ident)[4] != 2 || (*ident)[5] != 1) return "not a 64-bit little-endian ELF file";
    const auto type = file.read<uint16_t>(0x10);
    const auto machine = file.read<uint16_t>(0x12);
    const auto segmentTable = file.read<uint64_t>(0x20);
    const auto sectionTable = file.read<uint64_t>(0x28);
    const auto segmentEntry = file.read<uint16_t>(0x36);
    const auto segmentCount = file.read<uint16_t>(0x38);
    const auto sectionEntry = file.read<uint16_t>(0x3A);
    const auto sectionCount = file.read<uint16_t>(0x3C);
    if (!type || !machine || !segmentTable || !sectionTable || !segmentEntry || !segmentCount || !sectionEntry ||
        !sectionCount)
        return "its ELF header is cut short";
    // Type 3 marks a shared object; any other type is refused with its number.
    if (*type != 3) return "not a shared library (ELF type " + std::to_string(*type) + ")";
    if (kElfMachine != 0 && *machine != kElfMachine)
        return "built for another machine (ELF machine " + std::to_string(*machine) + ")";
    // A program header entry needs at least 56 bytes to hold the offset at 8 and the file size at
    // 32 that are read below.
    if (*segmentCount == 0 || *segmentEntry < 56) return "it has no program headers";
    // The product is taken in 64 bits so a large count times entry size cannot wrap. For example,
    // 10 entries of 56 bytes at offset 64 need a file of at least 624 bytes.
    if (!file.within(*segmentTable, uint64_t(*segmentCount) * *segmentEntry))
        return "its program headers lie beyond its end (" + bytes(file.size()) + ")";
    for (uint16_t i = 0; i < *segmentCount; ++i) {
        const uint64_t header = *segmentTable + uint64_t(i) * *segmentEntry;
        const auto offset = file.read<uint64_t>(header + 8);
        const auto length = file.read<uint64_t>(header + 32);
        if (!offset || !length) return "its program headers are cut short";
        if (!file.within(*offset, *length))
            return "segment " + std::to_string(i) + " lies beyond its end (" + bytes(file.size()) + ")";
    }
    // With no section headers, a file passes once its segments fit.
    if (*sectionCount == 0) return std::nullopt;
    if (*sectionEntry < 64 || !file.within(*sectionTable, uint64_t(*sectionCount) * *sectionEntry))
        return "its section headers lie beyond its end (" + bytes(file.size()) + ")";
    for (uint16_t i = 0; i < *sectionCount; ++i) {
        const uint64_t header = *sectionTable + uint64_t(i) * *sectionEntry;
        const auto sectionType = file.read<uint32_t>(header + 4);
        const auto offset = file.read<uint64_t>(header + 0x18);
        const auto length = file.read<uint64_t>(header + 0x20);
        if (!sectionType || !offset || !length) return "its section headers are cut short";
        if (*sectionType == 8) continue;  // SHT_NOBITS occupies no bytes of the file
        if (!file.within(*offset, *length))
            return "section " + std::to_string(i) + " lies beyond its end (" + bytes(file.size()) + ")";
    }
    return std::nullopt;
}

std::optional<std::string> checkPe(FileView& file) {
    const auto peOffset = file.read<uint32_t>(0x3C);
    if (!peOffset) return "its DOS header is cut short";
    const auto signature = file.read<uint32_t>(*peOffset);
    if (!signature) return "its PE header is cut short";
    if (*signature != 0x00004550u) return "not a PE file (no PE header)";
    const uint64_t coff = *peOffset + 4ull;
    const auto machine = file.read<uint16_t>(coff);
    const auto sectionCount = file.read<uint16_t>(coff + 2);
    const auto optionalSize = file.read<uint16_t>(coff + 16);
    // Bit 0x2000 of the characteristics marks a DLL; without it the file is refused.
    const auto characteristics = file.read<uint16_t>(coff + 18);
    const auto magic = file.read<uint16_t>(coff + 20);
    if (!machine || !sectionCount || !optionalSize || !characteristics || !magic) return "its PE header is cut short";
    if ((*characteristics & 0x2000) == 0) return "not a DLL";
    // The optional header magic and the machine must both match this build. The message shows the
    // machine in hex even when only the magic differs.
    if (*magic != kPeMagic || *machine != kPeMachine)
        return "built for another machine (PE machine 0x" + [](uint16_t m) {
            char text[8];
            std::snprintf(text, sizeof text, "%x", m);
            return std::string(text);
        }(*machine) + ")";
    // The headers' total size lies 60 bytes into the optional header, and that many bytes must
    // exist from the start of the file.
    const auto headersSize = file.read<uint32_t>(coff + 20 + 60);
    if (!headersSize || !file.within(0, *headersSize))
        return "its headers lie beyond its end (" + bytes(file.size()) + ")";
    const uint64_t sections = coff + 20 + *optionalSize;
    // All 40-byte section headers must lie within the file before any one is read.
    if (!file.within(sections, 40ull * *sectionCount))
        return "its section table lies beyond its end (" + bytes(file.size()) + ")";
    for (uint16_t i = 0; i < *sectionCount; ++i) {
        const auto rawSize = file.read<uint32_t>(sections + 40ull * i + 16);
        const auto rawPointer = file.read<uint32_t>(sections + 40ull * i + 20);
        if (!rawSize || !rawPointer) return "its section table is cut short";
        // A raw size of zero means the section has no bytes in the file, so its pointer is not
        // checked.
        if (*rawSize != 0 && !file.within(*rawPointer, *rawSize))
            return "section " + std::to_string(i) + " lies beyond its end (" + bytes(file.size()) + ")";
    }
    // A symbol table and its strings, where the linker left them, end the file.
    const auto symbolTable = file.read<uint32_t>(coff + 8);
    const auto symbolCount = file.read<uint32_t>(coff + 12);
    if (!symbolTable || !symbolCount) return "its PE header is cut short";
    if (*symbolTable != 0) {
        // Symbol records are 18 bytes each, and the string table follows them with a 32-bit size
        // at its start. For example, 100 symbols at 0x4000 put the strings at 0x4708.
        const uint64_t strings = *symbolTable + 18ull * *symbolCount;
        const auto stringsSize = file.read<uint32_t>(strings);
        if (!stringsSize || !file.within(strings, *stringsSize))
            return "its symbol table lies beyond its end (" + bytes(file.size()) + ")";
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> checkLibraryFile(const std::string& path) {
    const std::string named = "'" + path + "' ";
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    // A failed status query is reported as a missing file too.
    if (error || !std::filesystem::exists(status)) return named + "does not exist";
    if (std::filesystem::is_directory(status)) return named + "is a directory, not a library file";
    if (!std::filesystem::is_regular_file(status)) return named + "is not a regular file";
    // The overload with an error_code reports failure instead of throwing, and a failure stops the
    // check before any read.
    const uint64_t size = std::filesystem::file_size(path, error);
    if (error) return named + "cannot be read: " + error.message();
    FileView file(path, size);
    if (!file.isOpen()) return named + "cannot be read";
    // A file shorter than four bytes leaves magic empty and falls to the last branch. It is called
    // empty only when it has no bytes at all.
    const auto magic = file.read<uint32_t>(0);
    std::optional<std::string> problem;
    // Only the platform's own format reaches a checker; the other format is named in the message
    // rather than checked.
    if (magic && std::memcmp(&*magic, "\x7f" "ELF", 4) == 0)
        problem = kWantElf ? checkElf(file) : std::optional<std::string>("an ELF file, not a Windows DLL");
    else if (magic && std::memcmp(&*magic, "MZ", 2) == 0)
        problem = kWantElf ? std::optional<std::string>("a Windows DLL, not an ELF shared library") : checkPe(file);
    else
        problem = size == 0 ? "empty" : "not a library file";
    if (!problem) return std::nullopt;
    return named + "is damaged or unusable: " + *problem;
}

}  // namespace host
