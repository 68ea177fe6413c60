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
    SetAutoStart(true, "/opt/my tools/Tovrin");
    const std::string entry = test::ReadFile(AutoStartEntry());
    EXPECT_NE(entry.find("Exec=\"/opt/my tools/Tovrin\"\n"), std::string::npos) << entry;
    SetAutoStart(false, "/opt/my tools/Tovrin");
    EXPECT_FALSE(std::filesystem::exists(AutoStartEntry()));
    SetAutoStart(false, "/opt/my tools/Tovrin");  // already gone: no error
}

}  // namespace
}  // namespace tovrin
