// Installing an update: only a signed archive for the accepted version, nothing outside the
// program folder, and the folder exactly as it was whenever the update stops.

#include "update_install.h"

#include <gtest/gtest.h>

#include <fstream>

#include "staged_install.h"
#include "test_files.h"
#include "update_archive.h"
#include "update_archives.h"
#include "update_error.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;
using test::ArchiveEntry;

class UpdateInstallTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(program_);
        std::ofstream(program_ / "Tovrin") << "old program";
        fs::permissions(program_ / "Tovrin", fs::perms(0755));
        std::ofstream(program_ / "setup.ini") << "[Setup]\n";
        fs::create_directories(program_ / "docs");
        std::ofstream(program_ / "docs" / "readme.txt") << "old readme";
    }

    // Writes, signs (for `signedFor`, by `key`) and installs an archive of `entries`.
    void Install(const std::vector<ArchiveEntry>& entries, const std::string& signedFor = "2.80",
                 const test::UpdateKey* key = nullptr, std::uint64_t freeSpace = 1 << 30) {
        test::WriteZip(archive_, entries);
        if (!signedFor.empty()) {
            test::SignUpdate(key ? *key : key_, archive_, signedFor);
        }
        InstallUpdate({archive_, archive_.string() + ".sig", "2.80"}, program_,
                      {.publicKeyHex = key_.publicHex,
                       .freeSpace = [freeSpace](const fs::path&) { return freeSpace; }});
    }

    test::TempFolder home_;
    fs::path program_ = home_ / "Tovrin";
    fs::path archive_ = home_ / "tovrin-2.80.zip";
    test::UpdateKey key_ = test::MakeUpdateKey();
};

TEST_F(UpdateInstallTest, ASignedArchiveReplacesAndAddsFilesAndLeavesNothingElse) {
    Install({{"Tovrin", "new program", S_IFREG | 0755},
             {"docs/", "", S_IFDIR | 0755},
             {"docs/readme.txt", "new readme"},
             {"plugins/imageformats/libqwebp.so", "plugin"}});
    EXPECT_EQ(test::ReadFile(program_ / "Tovrin"), "new program");
    EXPECT_EQ(fs::status(program_ / "Tovrin").permissions() & fs::perms::owner_exec,
              fs::perms::owner_exec);
    EXPECT_EQ(test::ReadFile(program_ / "docs" / "readme.txt"), "new readme");
    EXPECT_EQ(test::ReadFile(program_ / "plugins" / "imageformats" / "libqwebp.so"), "plugin");
    EXPECT_EQ(test::ReadFile(program_ / "setup.ini"), "[Setup]\n") << "what it does not hold stays";
    for (const auto& entry : fs::directory_iterator(program_)) {
        EXPECT_NE(entry.path().filename().string().front(), '.') << "staging and backup are gone";
    }
}

TEST_F(UpdateInstallTest, EveryUnsafeOrUnprovenArchiveLeavesTheFolderAsItWasAndSaysWhy) {
    // A program folder entry that stands in the way halfway: a folder where the archive has a
    // file, after "Tovrin" was already replaced.
    fs::create_directories(program_ / "zz-folder");
    const test::UpdateKey stranger = test::MakeUpdateKey();
    const std::vector<ArchiveEntry> good = {{"Tovrin", "new program", S_IFREG | 0755}};
    struct Case {
        const char* name;
        std::vector<ArchiveEntry> entries;
        std::string signedFor;
        const test::UpdateKey* key;
        std::uint64_t freeSpace;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"unsigned", good, "", nullptr, 1 << 30, "没有签名"},
        {"signed by another key", good, "2.80", &stranger, 1 << 30, "签名不符"},
        {"signed for another version", good, "2.60", nullptr, 1 << 30, "签名不符"},
        {"a parent folder",
         {{"Tovrin", "x"}, {"../evil", "x"}},
         "2.80",
         nullptr,
         1 << 30,
         "../evil"},
        {"an absolute path", {{"/tmp/evil", "x"}}, "2.80", nullptr, 1 << 30, "/tmp/evil"},
        {"a link pointing out",
         {{"Tovrin", "x"}, {"lib", "/etc", S_IFLNK | 0777}},
         "2.80",
         nullptr,
         1 << 30,
         "符号链接"},
        {"a device file", {{"tty", "", S_IFCHR | 0666}}, "2.80", nullptr, 1 << 30, "不是普通文件"},
        {"more than the free space",
         {{"Tovrin", std::string(5000, 'x')}},
         "2.80",
         nullptr,
         4000,
         "磁盘空间不足"},
        {"failing halfway",
         {{"Tovrin", "new"}, {"zz-folder", "a file where a folder is"}},
         "2.80",
         nullptr,
         1 << 30,
         "已恢复原来的文件"},
    };
    for (const auto& [name, entries, signedFor, key, freeSpace, says] : cases) {
        SCOPED_TRACE(name);
        const auto before = test::Snapshot(program_);
        try {
            Install(entries, signedFor, key, freeSpace);
            ADD_FAILURE() << "installed";
        } catch (const UpdateError& error) {
            EXPECT_NE(std::string(error.what()).find(says), std::string::npos) << error.what();
        }
        EXPECT_EQ(test::Snapshot(program_), before);
        fs::remove(archive_.string() + ".sig");
    }
}

// An installation killed between its moves: the next start puts the old version back, whichever
// moves had happened; one killed after its last move keeps the new version.
TEST_F(UpdateInstallTest, AnInstallationCutOffByAKillIsPutBack) {
    const auto before = test::Snapshot(program_);
    struct Cut {
        const char* name;
        int movesDone;  // of: Tovrin replaced, docs/new.txt added (folder docs exists)
    };
    for (const auto& [name, movesDone] :
         {Cut{"before the first move", 0}, Cut{"after one move", 1}, Cut{"after both", 2}}) {
        SCOPED_TRACE(name);
        const fs::path backup = program_ / (std::string(kBackupPrefix) + "abc123");
        const fs::path staging = program_ / (std::string(kStagingPrefix) + "abc123");
        fs::create_directories(backup);
        fs::create_directories(staging / "added");
        std::ofstream(staging / "Tovrin") << "new program";
        std::ofstream(staging / "added" / "new.txt") << "new file";
        std::ofstream(backup / kJournalName) << "dir\tadded\nold\tTovrin\nnew\tadded/new.txt\n";
        if (movesDone >= 1) {
            fs::rename(program_ / "Tovrin", backup / "Tovrin");
            fs::rename(staging / "Tovrin", program_ / "Tovrin");
        }
        if (movesDone >= 2) {
            fs::create_directories(program_ / "added");
            fs::rename(staging / "added" / "new.txt", program_ / "added" / "new.txt");
        }
        EXPECT_EQ(RecoverInterruptedInstalls(program_), 1);
        EXPECT_EQ(test::Snapshot(program_), before);
    }

    // The journal goes first once every file is in: what is left then is only cleaned up.
    const fs::path backup = program_ / (std::string(kBackupPrefix) + "done");
    fs::create_directories(backup);
    std::ofstream(backup / "Tovrin") << "old program";
    std::ofstream(program_ / "Tovrin") << "new program";
    EXPECT_EQ(RecoverInterruptedInstalls(program_), 0);
    EXPECT_EQ(test::ReadFile(program_ / "Tovrin"), "new program");
    EXPECT_FALSE(fs::exists(backup));
}

TEST_F(UpdateInstallTest, WithoutAKeyNothingIsInstalled) {
    test::WriteZip(archive_, {{"Tovrin", "new"}});
    test::SignUpdate(key_, archive_, "2.80");
    const auto before = test::Snapshot(program_);
    EXPECT_THROW(InstallUpdate({archive_, archive_.string() + ".sig", "2.80"}, program_, {}),
                 UpdateError);
    EXPECT_EQ(test::Snapshot(program_), before);
}

TEST(UpdateEntryNames, OnlyPlainRelativePathsPass) {
    for (const char* name : {"Tovrin", "docs/readme.txt", "docs/", "a/b/c.so", "说明.txt"}) {
        EXPECT_TRUE(IsSafeEntryName(name)) << name;
    }
    for (const char* name : {"", "/etc/passwd", "../x", "a/../../x", "a/./b", "a//b", "a\\b",
                             "C:/x", "a\nb", "\xFF\xFE", "/"}) {
        EXPECT_FALSE(IsSafeEntryName(name)) << name;
    }
}

}  // namespace
}  // namespace tovrin
