/*
 * Tests the session autostart entry. XDG_CONFIG_HOME points at a temporary folder; enabling
 * autostart writes a desktop file whose Exec line quotes the program path, and disabling it
 * removes the file.
 */
#include "platform/autostart.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/test_files.h"

namespace tovrin {
namespace {

TEST(SetAutoStart, WritesAndRemovesTheSessionEntry) {
    const test::TempFolder config;
    ::setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
    EXPECT_EQ(AutoStartEntry(), config / "autostart" / "Tovrin.desktop");
    EXPECT_TRUE(SetAutoStart(true, "/opt/my tools/Tovrin").Ok());
    const std::string entry = test::ReadFile(AutoStartEntry());
    // The quotes keep the space in the path from splitting the command into two words.
    EXPECT_NE(entry.find("Exec=\"/opt/my tools/Tovrin\"\n"), std::string::npos) << entry;
    EXPECT_TRUE(SetAutoStart(false, "/opt/my tools/Tovrin").Ok());
    EXPECT_FALSE(std::filesystem::exists(AutoStartEntry()));
    EXPECT_TRUE(SetAutoStart(false, "/opt/my tools/Tovrin").Ok());  // already gone: no error
}

}  // namespace
}  // namespace tovrin
