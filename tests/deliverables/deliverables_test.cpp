// Each built deliverable, read as a file and loaded as a host loads it: the
// file name a host expects, exactly the entry points of its generation in the
// export table, and the texts it answers with.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "export_table.h"
#include "module_library.h"

namespace {

struct Deliverable {
    const char* target;
    const char* path;
    const char* fileName;
    const char* exports;  // comma separated, sorted
    const char* name;
};

const Deliverable kDeliverables[] = {
#include "deliverables.inc"
};

std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> parts;
    std::stringstream stream(text);
    for (std::string part; std::getline(stream, part, ',');) parts.push_back(part);
    return parts;
}

class Deliverables : public ::testing::TestWithParam<Deliverable> {};

TEST_P(Deliverables, FileNameHasNoPrefixAndThePlatformSuffix) {
    const Deliverable& d = GetParam();
#if defined(_WIN32)
    EXPECT_EQ(std::string(d.fileName), std::string(d.target) + ".dll");
#else
    EXPECT_EQ(std::string(d.fileName), std::string(d.target) + ".so");
#endif
}

TEST_P(Deliverables, ExportExactlyTheirEntryPoints) {
    const Deliverable& d = GetParam();
    std::string error;
    auto table = host::readExportTable(d.path, error);
    ASSERT_TRUE(table) << error;
    EXPECT_EQ(table->names, split(d.exports));
#if defined(_WIN32)
    EXPECT_EQ(table->format, "PE32");
    EXPECT_EQ(table->machine, 0x14c) << "a 32-bit x86 DLL";
    // The runtime is linked in: a DLL needs nothing but what every Windows has.
    for (const std::string& needed : table->neededLibraries)
        EXPECT_TRUE(needed == "KERNEL32.dll" || needed == "msvcrt.dll") << d.target << " needs " << needed;
#else
    EXPECT_EQ(table->format, "ELF64");
    EXPECT_EQ(table->machine, 62) << "an x86-64 shared object";
#endif
}

TEST_P(Deliverables, LoadAndAnswerWithTheirTexts) {
    const Deliverable& d = GetParam();
    std::string error;
    auto library = host::ModuleLibrary::load(d.path, error);
    ASSERT_TRUE(library) << error;
    auto texts = library->texts();
    ASSERT_TRUE(texts);
    EXPECT_EQ(texts->name, d.name);
    EXPECT_FALSE(texts->aboutText.empty());
    auto instance = library->createInstance();
    ASSERT_TRUE(instance);
    EXPECT_FALSE(instance->pins().empty());
}

INSTANTIATE_TEST_SUITE_P(Built, Deliverables, ::testing::ValuesIn(kDeliverables),
                         [](const auto& param) { return std::string(param.param.target); });

TEST(ExportTable, RejectsWhatIsNoLibrary) {
    std::string error;
    EXPECT_FALSE(host::readExportTable("no/such/file.so", error));
    EXPECT_NE(error.find("cannot open"), std::string::npos);
}

}  // namespace
