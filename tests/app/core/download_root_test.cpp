/*
 * Checks StartDownloadRoot against a setup file: with no setting it returns the default folder,
 * and a configured folder that does not exist yet is created at once but only used from the next
 * start.
 */
#include "core/download_root.h"

#include <gtest/gtest.h>

#include "core/settings_keys.h"
#include "support/test_files.h"

namespace tovrin {
namespace {

TEST(StartDownloadRoot, UsesAnExistingConfiguredFolderAndPreparesAMissingOne) {
    const test::TempFolder home;
    IniFile setup(home / "setup.ini");
    EXPECT_EQ(StartDownloadRoot(setup, home / "Tovrin"), home / "Tovrin");
    EXPECT_TRUE(
        setup.WriteString("Setup", setting::kDownloadFolder, (home / "later").string()).Ok());
    // The configured folder does not exist yet, so this start still gives the default.
    EXPECT_EQ(StartDownloadRoot(setup, home / "Tovrin"), home / "Tovrin");
    EXPECT_TRUE(std::filesystem::is_directory(home / "later"));  // made now, used next start
    EXPECT_EQ(StartDownloadRoot(setup, home / "Tovrin"), home / "later");
}

}  // namespace
}  // namespace tovrin
