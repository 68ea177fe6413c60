// Installing an update: only a signed archive for the accepted version, nothing outside the
// program folder, and the folder exactly as it was whenever the update stops.

#include "updater/update_install.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/test_files.h"
#include "support/update_archives.h"
#include "updater/staged_install.h"
#include "updater/update_archive.h"
#include "updater/update_error.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;
using test::ArchiveEntry;

// Each test starts from an old install: an executable Tovrin, a setup.ini that the archives never
// hold, and docs/readme.txt. The archive and its .sig lie beside the program folder, not inside
// it.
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

    // How the archive is offered: what it is signed for and by whom, and what is checked.
    struct Offer {
        // An empty version writes no .sig at all.
        std::string signedFor = "2.80";  // empty: no signature
        std::string accepted = "2.80";   // the version the user accepted
        // Null signs with key_. The install always checks against key_.publicHex, so any other key
        // shows up as a bad signature.
        const test::UpdateKey* key = nullptr;
        std::string signedName;  // the name the signature covers: the archive's own when empty
        bool tamperedAfterSigning = false;
        // Handed to InstallUpdate as the files that must stay runnable after the install.
        std::vector<std::string> executables = {"Tovrin"};
        // 1 << 30 bytes are reported free, whatever path is asked about.
        std::uint64_t freeSpace = 1 << 30;
    };

    // Writes, signs and installs an archive of `entries`.
    void Install(const std::vector<ArchiveEntry>& entries) { Install(entries, Offer{}); }
    // Each call overwrites the archive and, when signing, its .sig, so the cases run in turn
    // within one test use only their own archive.
    void Install(const std::vector<ArchiveEntry>& entries, const Offer& offer) {
        test::WriteZip(archive_, entries);
        if (!offer.signedFor.empty()) {
            test::SignUpdate(offer.key ? *offer.key : key_, archive_, offer.signedFor,
                             offer.signedName);
        }
        // The byte is appended after signing, so the archive's SHA-256 changes while the .sig
        // stays as it was.
        if (offer.tamperedAfterSigning) {
            std::ofstream(archive_, std::ios::app) << "!";
        }
        InstallUpdate({archive_, archive_.string() + ".sig", offer.accepted}, program_,
                      {.publicKeyHex = key_.publicHex,
                       .executables = offer.executables,
                       .freeSpace = [free = offer.freeSpace](const fs::path&) { return free; }});
    }

    fs::perms Permissions(const fs::path& relative) const {
        return fs::status(program_ / relative).permissions();
    }

    test::TempFolder home_;
    fs::path program_ = home_ / "Tovrin";
    fs::path archive_ = home_ / "tovrin-2.80.zip";
    // The member is initialised when the fixture is built, before SetUp, so each test gets a new
    // key.
    test::UpdateKey key_ = test::MakeUpdateKey();
};

TEST_F(UpdateInstallTest, ASignedArchiveReplacesAndAddsFilesRecordsItsVersionAndLeavesNothingElse) {
    // This includes a docs/ folder entry and a nested plugin whose folders do not exist yet. The
    // readme entry takes the default S_IFREG | 0644.
    Install({{"Tovrin", "new program", S_IFREG | 0755},
             {"docs/", "", S_IFDIR | 0755},
             {"docs/readme.txt", "new readme"},
             {"plugins/imageformats/libqwebp.so", "plugin"}});
    EXPECT_EQ(test::ReadFile(program_ / "Tovrin"), "new program");
    EXPECT_EQ(Permissions("Tovrin"), fs::perms(0755));
    EXPECT_EQ(test::ReadFile(program_ / "docs" / "readme.txt"), "new readme");
    EXPECT_EQ(test::ReadFile(program_ / "plugins" / "imageformats" / "libqwebp.so"), "plugin");
    EXPECT_EQ(test::ReadFile(program_ / "setup.ini"), "[Setup]\n") << "what it does not hold stays";
    EXPECT_EQ(test::ReadFile(program_ / kInstalledVersionFile), "2.80\n");
    // A name starting with a dot would be a leftover staging or backup folder.
    for (const auto& entry : fs::directory_iterator(program_)) {
        EXPECT_NE(entry.path().filename().string().front(), '.') << "staging and backup are gone";
    }

    // The same update again (the values stay in setup.ini): nothing changes.
    const auto installed = test::Snapshot(program_);
    // The second archive is again signed for 2.80, the version just recorded, so it must be
    // refused as not newer and change nothing.
    try {
        Install({{"Tovrin", "new program", S_IFREG | 0755}});
        ADD_FAILURE() << "installed again";
    } catch (const UpdateError& error) {
        EXPECT_NE(std::string(error.what()).find("不比已安装的版本 2.80 新"), std::string::npos)
            << error.what();
    }
    EXPECT_EQ(test::Snapshot(program_), installed);
}

TEST_F(UpdateInstallTest, FilesWithoutModesKeepTheModesOfTheFilesTheyReplace) {
    // readme must stay 0600 even though its entry carries 0755. The modeless Tovrin keeps 0755
    // from SetUp, and only the new modeless file falls back to 0644.
    fs::permissions(program_ / "docs" / "readme.txt", fs::perms(0600));
    Install({{"Tovrin", "new program", test::kNoMode},
             {"docs/readme.txt", "new readme", S_IFREG | 0755},
             {"added.txt", "new file", test::kNoMode}});
    EXPECT_EQ(test::ReadFile(program_ / "Tovrin"), "new program");
    EXPECT_EQ(Permissions("Tovrin"), fs::perms(0755)) << "still runs";
    EXPECT_EQ(Permissions("docs/readme.txt"), fs::perms(0600));
    EXPECT_EQ(Permissions("added.txt"), fs::perms(0644));
}

TEST_F(UpdateInstallTest, EveryUnsafeOrUnprovenArchiveLeavesTheFolderAsItWasAndSaysWhy) {
    // A program folder entry that stands in the way halfway: a folder where the archive has a
    // file, after "Tovrin" was already replaced.
    fs::create_directories(program_ / "zz-folder");
    // An archive signed with this second key must fail the check against key_.
    const test::UpdateKey stranger = test::MakeUpdateKey();
    const std::vector<ArchiveEntry> good = {{"Tovrin", "new program", S_IFREG | 0755}};
    struct Case {
        const char* name;
        std::vector<ArchiveEntry> entries;
        Offer offer;
        const char* says;
    };
    // says is a piece of the error text that what() must contain. The two version cases sign and
    // accept the same version, so the signature matches and only the comparison with the installed
    // version refuses them. The free-space case offers 5000 bytes against 4000 free.
    const std::vector<Case> cases = {
        {"unsigned", good, {.signedFor = ""}, "没有签名"},
        {"signed by another key", good, {.key = &stranger}, "签名不符"},
        {"signed for another version", good, {.signedFor = "2.60"}, "签名不符"},
        {"signed under another name", good, {.signedName = "tovrin-2.81.zip"}, "签名不符"},
        {"tampered after signing", good, {.tamperedAfterSigning = true}, "签名不符"},
        {"a signed older version", good, {.signedFor = "2.70", .accepted = "2.70"}, "不比已安装"},
        {"the signed version installed now",
         good,
         {.signedFor = "2.79", .accepted = "2.79"},
         "不比已安装"},
        {"a parent folder", {{"Tovrin", "x"}, {"../evil", "x"}}, {}, "../evil"},
        {"an absolute path", {{"/tmp/evil", "x"}}, {}, "/tmp/evil"},
        {"a link pointing out", {{"Tovrin", "x"}, {"lib", "/etc", S_IFLNK | 0777}}, {}, "符号链接"},
        {"a device file", {{"tty", "", S_IFCHR | 0666}}, {}, "不是普通文件"},
        {"a journal of the updater's own",
         {{".pellmoor-backup-abc123/journal", "folder\t.pellmoor-backup-abc123\nnew\tTovrin\n"}},
         {},
         "升级程序自用的名称"},
        {"the version record", {{"Pellmoor.version", "9.99\n"}}, {}, "升级程序自用的名称"},
        {"more than the free space",
         {{"Tovrin", std::string(5000, 'x')}},
         {.freeSpace = 4000},
         "磁盘空间不足"},
        {"failing halfway",
         {{"Tovrin", "new"}, {"zz-folder", "a file where a folder is"}},
         {},
         "已恢复原来的文件"},
        {"an updater that could not start",
         {{"Tovrin", "new"}, {"Pellmoor", "new updater", test::kNoMode}},
         {.executables = {"Tovrin", "Pellmoor"}},
         "Pellmoor 无法运行"},
    };
    // Each case snapshots the folder first and must leave it identical, whether it is refused
    // before any file moves or after some.
    for (const auto& [name, entries, offer, says] : cases) {
        SCOPED_TRACE(name);
        const auto before = test::Snapshot(program_);
        try {
            Install(entries, offer);
            ADD_FAILURE() << "installed";
        } catch (const UpdateError& error) {
            EXPECT_NE(std::string(error.what()).find(says), std::string::npos) << error.what();
        }
        EXPECT_EQ(test::Snapshot(program_), before);
        // Removing the .sig keeps one case's signature from being read by a later case that writes
        // none.
        fs::remove(archive_.string() + ".sig");
    }
}

// An installation killed between its moves: the next start puts the old version back, whichever
// moves had happened; one killed after its last move keeps the new version.
TEST_F(UpdateInstallTest, AnInstallationCutOffByAKillIsPutBack) {
    // One snapshot serves all three cuts, so each recovery must remove the backup, the staging
    // folder and the added folder it finds.
    const auto before = test::Snapshot(program_);
    struct Cut {
        const char* name;
        int movesDone;  // of: Tovrin replaced, docs/new.txt added (folder docs exists)
    };
    for (const auto& [name, movesDone] :
         {Cut{"before the first move", 0}, Cut{"after one move", 1}, Cut{"after both", 2}}) {
        SCOPED_TRACE(name);
        // The same names are reused each round, so the snapshot can only match if recovery removed
        // them.
        const fs::path backup = program_ / (std::string(kBackupPrefix) + "abc123");
        const fs::path staging = program_ / (std::string(kStagingPrefix) + "abc123");
        fs::create_directories(backup);
        fs::create_directories(staging / "added");
        std::ofstream(staging / "Tovrin") << "new program";
        std::ofstream(staging / "added" / "new.txt") << "new file";
        // The journal opens with a folder line naming its own backup folder, followed by one
        // record per step: the added folder, the file moved to backup and the newly placed file.
        std::ofstream(backup / kJournalName) << "folder\t" << backup.filename().string()
                                             << "\ndir\tadded\nold\tTovrin\nnew\tadded/new.txt\n";
        // This repeats a first move: the old Tovrin into the backup, then the staged one into
        // place.
        if (movesDone >= 1) {
            fs::rename(program_ / "Tovrin", backup / "Tovrin");
            fs::rename(staging / "Tovrin", program_ / "Tovrin");
        }
        if (movesDone >= 2) {
            fs::create_directories(program_ / "added");
            fs::rename(staging / "added" / "new.txt", program_ / "added" / "new.txt");
        }
        // The count is 1, the one interrupted installation put back, however many moves had
        // happened.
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

// A journal the updater did not write for its own folder is never replayed: nothing inside or
// outside the program folder goes.
TEST_F(UpdateInstallTest, APlantedJournalIsNotReplayed) {
    // victim sits beside the program folder, exactly where "../victim" in a journal would reach.
    const fs::path outside = home_ / "victim";
    std::ofstream(outside) << "keep me";
    const fs::path elsewhere = home_ / "elsewhere";
    struct Case {
        const char* name;
        std::string folder;  // under the program folder
        std::string journal;
        bool link = false;  // the folder is a link to `elsewhere`
    };
    const std::string own = std::string(kBackupPrefix) + "abc123";
    const std::vector<Case> cases = {
        {"no heading", own, "new\tTovrin\n"},
        {"another folder's heading", own, "folder\t.pellmoor-backup-zzz999\nnew\tTovrin\n"},
        {"an absolute path", own, "folder\t" + own + "\nnew\t" + outside.string() + "\n"},
        {"a parent folder", own, "folder\t" + own + "\nnew\t../victim\nnew\tTovrin\n"},
        {"a path into its own folder", own,
         "folder\t" + own + "\nnew\t.pellmoor-staging-x/y\nnew\tTovrin\n"},
        {"a link to a folder elsewhere", own, "folder\t" + own + "\nnew\tTovrin\n", true},
    };
    // Every planted journal must be refused: the count is 0, nothing is replayed, and only the
    // planted folder or link is removed.
    for (const auto& [name, folder, journal, link] : cases) {
        SCOPED_TRACE(name);
        const auto before = test::Snapshot(program_);
        fs::create_directories(elsewhere);
        if (link) {
            std::ofstream(elsewhere / kJournalName) << journal;
            // The journal lies outside the program folder, and only the link to it sits inside.
            fs::create_directory_symlink(elsewhere, program_ / folder);
        } else {
            fs::create_directories(program_ / folder);
            std::ofstream(program_ / folder / kJournalName) << journal;
        }
        EXPECT_EQ(RecoverInterruptedInstalls(program_), 0);
        EXPECT_EQ(test::Snapshot(program_), before) << "the leftover folder goes, nothing else";
        EXPECT_EQ(test::ReadFile(outside), "keep me");
        // This trivially holds when no link was made. With a link, the target's journal must
        // survive the link's removal.
        EXPECT_TRUE(fs::exists(elsewhere / kJournalName) || !link) << "a link's target stays";
        // Removed so the next case starts without it.
        fs::remove_all(elsewhere);
    }
}

// Options with no public key must refuse even a correctly signed archive.
TEST_F(UpdateInstallTest, WithoutAKeyNothingIsInstalled) {
    test::WriteZip(archive_, {{"Tovrin", "new"}});
    test::SignUpdate(key_, archive_, "2.80");
    const auto before = test::Snapshot(program_);
    EXPECT_THROW(InstallUpdate({archive_, archive_.string() + ".sig", "2.80"}, program_, {}),
                 UpdateError);
    EXPECT_EQ(test::Snapshot(program_), before);
}

// Accepted: relative names, a trailing slash for folders, and non-ASCII letters. Refused: empty
// names, absolute paths, any "." or ".." component, empty components, backslashes, drive letters
// and control characters.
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
