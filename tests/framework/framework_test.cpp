/*
 * Loads the fixture module library, checks its name text, and expects a created instance to list
 * nine pins and to make host requests once it is opened.
 */
#include <gtest/gtest.h>

#include "module_library.h"

namespace {

TEST(Smoke, LoadsAndOpens) {
    std::string error;
    auto library = host::ModuleLibrary::load(TEST_MODULE_PATH, error);
    ASSERT_TRUE(library) << error;
    auto texts = library->texts();
    ASSERT_TRUE(texts);
    EXPECT_EQ(texts->name, "Framework Test");
    auto instance = library->createInstance();
    ASSERT_TRUE(instance);
    EXPECT_EQ(instance->pins().size(), 9u);
    instance->open();
    EXPECT_FALSE(instance->requests().empty());
}

}  // namespace
