/*
 * Reads a shared library file whole into memory and, by its leading magic bytes, hands it to a PE
 * or an ELF64 parser that fill the same ExportTable. Each parser walks the file's own headers
 * through readAt and stringAt, so every field read is bounds-checked. Any read past the end makes
 * the whole parse fail rather than yield a partial table. readExportTable then sorts both name
 * lists, so tables compare alike whatever the format.
 */
#include "export_table.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace host {
namespace {

using Bytes = std::vector<unsigned char>;

// Bounds-checked little-endian reads; a read past the end yields nullopt.
template <class T>
std::optional<T> readAt(const Bytes& bytes, uint64_t offset) {
    // The check is written as a subtraction so that a huge offset cannot wrap a sum. With 10
    // bytes, offset 8 and a 4-byte T fail, since 10 - 8 < 4.
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return std::nullopt;
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

std::optional<std::string> stringAt(const Bytes& bytes, uint64_t offset) {
    if (offset >= bytes.size()) return std::nullopt;
    const auto* begin = bytes.data() + offset;
    const auto* end = std::find(begin, bytes.data() + bytes.size(), '\0');
    // A string with no terminator before the end counts as unreadable, not as a string cut at the
    // end.
    if (end == bytes.data() + bytes.size()) return std::nullopt;
    return std::string(begin, end);
}

std::optional<ExportTable> readPe(const Bytes& bytes, std::string& error) {
    // The message is set before parsing so that every nullopt return below carries it;
    // readExportTable clears it on success.
    error = "malformed PE file";
    auto peOffset = readAt<uint32_t>(bytes, 0x3C);
    // The 32-bit field at 0x3C gives the offset of the PE signature. An empty optional compares
    // unequal to the signature, so a short file and a wrong signature both end here.
    if (!peOffset || readAt<uint32_t>(bytes, *peOffset) != 0x00004550u) return std::nullopt;
    const uint64_t coff = *peOffset + 4ull;
    auto machine = readAt<uint16_t>(bytes, coff);
    auto sectionCount = readAt<uint16_t>(bytes, coff + 2);
    auto optionalSize = readAt<uint16_t>(bytes, coff + 16);
    // The optional header follows the 20-byte COFF header that comes after the 4-byte signature.
    const uint64_t optional = coff + 20;
    auto magic = readAt<uint16_t>(bytes, optional);
    if (!machine || !sectionCount || !optionalSize || !magic) return std::nullopt;
    // Any magic other than 0x20b is read with the PE32 layout, whose data directory entries sit 16
    // bytes earlier. The export entry is at 96 rather than 112, and the import entry at 104 rather
    // than 120.
    const bool plus = *magic == 0x20b;
    auto exportRva = readAt<uint32_t>(bytes, optional + (plus ? 112 : 96));
    if (!exportRva) return std::nullopt;

    const uint64_t sections = optional + *optionalSize;
    // Maps an RVA to a file offset through the first section whose range contains it. The range is
    // the larger of virtual and raw size. For example, a section at virtual address 0x1000 with
    // raw pointer 0x400 maps RVA 0x1010 to offset 0x410.
    auto toOffset = [&](uint32_t rva) -> std::optional<uint64_t> {
        for (uint32_t s = 0; s < *sectionCount; ++s) {
            const uint64_t header = sections + 40ull * s;
            auto virtualSize = readAt<uint32_t>(bytes, header + 8);
            auto virtualAddress = readAt<uint32_t>(bytes, header + 12);
            auto rawSize = readAt<uint32_t>(bytes, header + 16);
            auto rawPointer = readAt<uint32_t>(bytes, header + 20);
            if (!virtualSize || !virtualAddress || !rawSize || !rawPointer) return std::nullopt;
            const uint32_t span = std::max(*virtualSize, *rawSize);
            if (rva >= *virtualAddress && rva - *virtualAddress < span)
                return uint64_t(*rawPointer) + (rva - *virtualAddress);
        }
        return std::nullopt;
    };
    auto stringAtRva = [&](uint32_t rva) -> std::optional<std::string> {
        auto offset = toOffset(rva);
        return offset ? stringAt(bytes, *offset) : std::nullopt;
    };

    ExportTable table{plus ? "PE32+" : "PE32", *machine, {}, {}};
    // An export RVA of zero means there is no export directory, which leaves names empty rather
    // than failing.
    if (*exportRva != 0) {
        auto directory = toOffset(*exportRva);
        if (!directory) return std::nullopt;
        // The export directory holds the name count at 24 and the RVA of the name pointer table at
        // 32. Each entry of that table is a 4-byte RVA of a name.
        auto nameCount = readAt<uint32_t>(bytes, *directory + 24);
        auto namesRva = readAt<uint32_t>(bytes, *directory + 32);
        if (!nameCount || !namesRva) return std::nullopt;
        auto names = toOffset(*namesRva);
        // An unmappable name table fails only when names are expected; with a count of zero the
        // loop never dereferences it.
        if (!names && *nameCount != 0) return std::nullopt;
        for (uint32_t i = 0; i < *nameCount; ++i) {
            auto nameRva = readAt<uint32_t>(bytes, *names + 4ull * i);
            if (!nameRva) return std::nullopt;
            auto name = stringAtRva(*nameRva);
            if (!name) return std::nullopt;
            table.names.push_back(*name);
        }
    }
    // An unreadable import directory entry is treated as having no imports instead of failing.
    auto importRva = readAt<uint32_t>(bytes, optional + (plus ? 120 : 104));
    if (importRva && *importRva != 0) {
        auto descriptors = toOffset(*importRva);
        if (!descriptors) return std::nullopt;
        // Import descriptors are 20 bytes each, with the library name's RVA at 12. The list ends
        // at the first descriptor whose name RVA is zero.
        for (uint64_t at = *descriptors;; at += 20) {
            auto nameRva = readAt<uint32_t>(bytes, at + 12);
            if (!nameRva) return std::nullopt;
            if (*nameRva == 0) break;
            auto name = stringAtRva(*nameRva);
            if (!name) return std::nullopt;
            table.neededLibraries.push_back(*name);
        }
    }
    return table;
}

std::optional<ExportTable> readElf64(const Bytes& bytes, std::string& error) {
    error = "malformed or unsupported ELF file (ELF64 expected)";
    // Byte 4 must be 2 and byte 5 must be 1, the 64-bit class and the little-endian encoding that
    // the fixed offsets below assume.
    if (bytes.size() < 64 || bytes[4] != 2 || bytes[5] != 1) return std::nullopt;
    auto machine = readAt<uint16_t>(bytes, 0x12);
    auto sectionTable = readAt<uint64_t>(bytes, 0x28);
    auto entrySize = readAt<uint16_t>(bytes, 0x3A);
    auto sectionCount = readAt<uint16_t>(bytes, 0x3C);
    // Section headers shorter than 64 bytes could not hold the fields read below, which reach past
    // offset 0x28.
    if (!machine || !sectionTable || !entrySize || !sectionCount || *entrySize < 64) return std::nullopt;

    auto sectionHeader = [&](uint64_t index) { return *sectionTable + uint64_t(*entrySize) * index; };
    // The offset of the string table a section links to.
    auto linkedStrings = [&](uint64_t header) -> std::optional<uint64_t> {
        auto link = readAt<uint32_t>(bytes, header + 0x28);
        if (!link) return std::nullopt;
        // The link field gives the string table's section index, and that section's file offset
        // sits at 0x18 in its header.
        return readAt<uint64_t>(bytes, sectionHeader(*link) + 0x18);
    };

    ExportTable table{"ELF64", *machine, {}, {}};
    for (uint16_t s = 0; s < *sectionCount; ++s) {
        const uint64_t header = sectionHeader(s);
        // The optional is compared with 6u and 11u directly, so an unreadable type matches neither
        // and its section is skipped.
        const auto type = readAt<uint32_t>(bytes, header + 4);
        if (type == 6u) {  // SHT_DYNAMIC: DT_NEEDED entries name the libraries needed
            auto entries = readAt<uint64_t>(bytes, header + 0x18);
            auto entriesSize = readAt<uint64_t>(bytes, header + 0x20);
            auto strings = linkedStrings(header);
            if (!entries || !entriesSize || !strings) return std::nullopt;
            // Dynamic entries are 16 bytes, tag then value, and a trailing partial entry is never
            // read.
            for (uint64_t at = *entries; at + 16 <= *entries + *entriesSize; at += 16) {
                auto tag = readAt<int64_t>(bytes, at);
                auto value = readAt<uint64_t>(bytes, at + 8);
                if (!tag || !value) return std::nullopt;
                // Tag 0 ends the table early. Only tag 1 entries are kept, their value being an
                // offset into the linked string table.
                if (*tag == 0) break;
                if (*tag != 1) continue;
                auto name = stringAt(bytes, *strings + *value);
                if (!name) return std::nullopt;
                table.neededLibraries.push_back(*name);
            }
            continue;
        }
        if (type != 11u) continue;  // SHT_DYNSYM
        auto symbols = readAt<uint64_t>(bytes, header + 0x18);
        auto symbolsSize = readAt<uint64_t>(bytes, header + 0x20);
        auto strings = linkedStrings(header);
        if (!symbols || !symbolsSize || !strings) return std::nullopt;
        // Symbol entries are 24 bytes: the name offset at 0, info at 4, other at 5 and the section
        // index at 6.
        for (uint64_t at = *symbols; at + 24 <= *symbols + *symbolsSize; at += 24) {
            auto nameOffset = readAt<uint32_t>(bytes, at);
            auto info = readAt<uint8_t>(bytes, at + 4);
            auto other = readAt<uint8_t>(bytes, at + 5);
            auto sectionIndex = readAt<uint16_t>(bytes, at + 6);
            if (!nameOffset || !info || !other || !sectionIndex) return std::nullopt;
            // The binding is info's high nibble, and visibility is other's low two bits, where 0
            // is default. Section index 0 marks an undefined symbol, which is skipped. For
            // example, info 0x12 has binding 1 and is kept.
            const int binding = *info >> 4;
            const bool global = binding == 1 || binding == 2 || binding == 10;  // GLOBAL, WEAK, UNIQUE
            const bool visible = (*other & 3) == 0;
            if (!global || !visible || *sectionIndex == 0) continue;
            auto name = stringAt(bytes, *strings + *nameOffset);
            if (!name) return std::nullopt;
            table.names.push_back(*name);
        }
    }
    return table;
}

}  // namespace

std::optional<ExportTable> readExportTable(const std::string& path, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot open '" + path + "'";
        return std::nullopt;
    }
    const Bytes bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::optional<ExportTable> table;
    // Only two bytes are checked for PE; readPe then finds the real header through offset 0x3C.
    if (bytes.size() >= 2 && bytes[0] == 'M' && bytes[1] == 'Z') {
        table = readPe(bytes, error);
    } else if (bytes.size() >= 4 && std::memcmp(bytes.data(), "\x7f" "ELF", 4) == 0) {
        table = readElf64(bytes, error);
    } else {
        error = "'" + path + "' is neither a PE nor an ELF file";
        return std::nullopt;
    }
    if (!table) return std::nullopt;
    // Sorted, so that callers compare tables from either format alike.
    std::sort(table->names.begin(), table->names.end());
    std::sort(table->neededLibraries.begin(), table->neededLibraries.end());
    error.clear();
    return table;
}

}  // namespace host
