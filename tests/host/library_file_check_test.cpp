// A damaged library file is refused by the host library before the system
// loader maps it: the fixtures are copies of a real built library, cut short
// or altered at run time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "library_file_check.h"
#include "module_library.h"

namespace fs = std::filesystem;

namespace {

using ::testing::HasSubstr;
using Bytes = std::vector<char>;

Bytes readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeBytes(const fs::path& path, const Bytes& bytes) {
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before checkLibraryFile reads it.
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// Where the file's machine field lies: ELF e_machine, or the PE header's.
size_t machineOffset(const Bytes& bytes) {
    // A first byte 'M' marks a PE file. The 32-bit word at 0x3C gives the PE header's offset, and
    // the machine field follows its 4-byte signature. For example, 0x80 there puts the field at
    // 0x84. Otherwise the file is taken as ELF, where e_machine sits at 0x12.
    if (bytes[0] == 'M') {
        uint32_t pe;
        std::memcpy(&pe, bytes.data() + 0x3C, sizeof pe);
        return pe + 4;
    }
    return 0x12;
}

class LibraryFileCheck : public ::testing::Test {
protected:
    void SetUp() override {
        // The directory name joins the run's random seed and the test's name, and remove_all
        // clears whatever an earlier run left there, so each test starts in its own empty
        // directory.
        dir = fs::temp_directory_path() / ("library_check_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                           "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        original = readBytes(TEST_MODULE_PATH);
        // More than 4096 bytes guarantees that cutting to half, to 200 bytes or to 4 bytes gives
        // three distinct files, each shorter than the real one.
        ASSERT_GT(original.size(), 4096u);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
    Bytes original;
};

TEST_F(LibraryFileCheck, TheRealLibraryPassesAndLoads) {
    // The copy keeps the library's own file name, so only its directory differs from the built
    // one.
    const fs::path copy = dir / fs::path(TEST_MODULE_PATH).filename();
    writeBytes(copy, original);
    EXPECT_EQ(host::checkLibraryFile(copy.string()), std::nullopt);
    std::string error;
    EXPECT_TRUE(host::ModuleLibrary::load(copy.string(), error)) << error;
}

TEST_F(LibraryFileCheck, DamagedFilesAreRefusedWithOneLineNamingThem) {
    struct Case {
        const char* name;
        std::function<Bytes(Bytes)> damage;
        const char* reason;
    };
    const Case cases[] = {
        {"half", [](Bytes b) { b.resize(b.size() / 2); return b; }, "lies beyond its end"},
        {"one_byte_short", [](Bytes b) { b.pop_back(); return b; }, "beyond its end"},
        {"headers_only", [](Bytes b) { b.resize(200); return b; }, "beyond its end"},
        {"magic_only", [](Bytes b) { b.resize(4); return b; }, "cut short"},
        {"empty", [](Bytes) { return Bytes{}; }, "empty"},
        {"text", [](Bytes) { return Bytes{'h', 'e', 'l', 'l', 'o', '\n'}; }, "not a library file"},
        {"other_machine", [](Bytes b) { b[machineOffset(b)] ^= 0x40; return b; }, "built for another machine"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each damaged copy keeps the library's extension, so it is refused for its content and
        // not for its name.
        const fs::path damaged = dir / (std::string(c.name) + fs::path(TEST_MODULE_PATH).extension().string());
        writeBytes(damaged, c.damage(original));
        const std::optional<std::string> problem = host::checkLibraryFile(damaged.string());
        ASSERT_TRUE(problem);
        EXPECT_THAT(*problem, HasSubstr(c.reason));
        EXPECT_THAT(*problem, HasSubstr(damaged.string()));
        EXPECT_EQ(problem->find('\n'), std::string::npos);
        // Loading goes through the check: a reason, not a crash in the loader.
        std::string error;
        EXPECT_FALSE(host::ModuleLibrary::load(damaged.string(), error));
        // The loader's error is exactly the check's message, which shows that loading runs the
        // check first.
        EXPECT_EQ(error, *problem);
    }
}

TEST_F(LibraryFileCheck, WhatIsNotAFileIsNamedForWhatItIs) {
    // value_or("") turns a missing result into a failed HasSubstr instead of an exception from
    // dereferencing an empty optional.
    EXPECT_THAT(host::checkLibraryFile(dir.string()).value_or(""), HasSubstr("is a directory"));
    EXPECT_THAT(host::checkLibraryFile((dir / "absent.so").string()).value_or(""), HasSubstr("does not exist"));
}

}  // namespace
