/*
 * Tests IniFile, which reads values by section and key with a default for anything missing. Each
 * write replaces the whole file through a temporary, leaving a .lock file beside it. Names match
 * regardless of letter case, text is cut to 2047 characters, and line breaks in names and values
 * become spaces. Each test gets a fresh folder, and two ini_writer processes check that concurrent
 * writers lose nothing.
 */
#include "platform/ini_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <sys/wait.h>
#include <unistd.h>

namespace tovrin {
namespace {

namespace fs = std::filesystem;

class IniFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The folder name joins the run's random seed and the test name, so tests do not share
        // files; remove_all clears anything left from an earlier run with the same seed.
        dir_ = fs::temp_directory_path() /
               ("tovrin-ini-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        path_ = dir_ / "setup.ini";
    }
    void TearDown() override { fs::remove_all(dir_); }

    void WriteFile(const std::string& text) const {
        // Binary mode keeps CRLF line ends and the BOM exactly as written, so the comparisons see
        // the file's true bytes.
        std::ofstream(path_, std::ios::binary) << text;
    }
    std::string FileText() const {
        std::ifstream in(path_, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path dir_;
    fs::path path_;
};

TEST_F(IniFileTest, MissingFileGivesEveryDefault) {
    const IniFile ini(path_);
    EXPECT_TRUE(ini.ReadBool("Setup", "声音提醒", true));
    EXPECT_FALSE(ini.ReadBool("Setup", "是否检查新版本", false));
    EXPECT_EQ(ini.ReadInteger("Setup", "下载线程数", 5), 5);
    EXPECT_EQ(ini.ReadString("setup", "文章下载路径", "/opt/tovrin/Tovrin"), "/opt/tovrin/Tovrin");
    EXPECT_TRUE(ini.ReadSections().empty());
    // Reading does not create the file.
    EXPECT_FALSE(fs::exists(path_));
}

TEST_F(IniFileTest, ReadsValueEncodings) {
    WriteFile(
        "[Setup]\n"
        "zero=0\n"
        "two=2\n"
        "hexOne=0x1\n"
        "hexTen=0x0A\n"
        "upperHex=0XfF\n"
        "minusOne=0xFFFFFFFF\n"
        "negative=-7\n"
        "yes=yes\n"
        "trailing=12abc\n"
        "justPrefix=0x\n"
        "huge=99999999999\n"
        "spaced =  42  \n");
    // Integers accept decimal or a 0x/0X hex prefix, and blanks around key and value are ignored.
    // 0xFFFFFFFF reads as -1; trailing letters, a bare prefix, a word, and 99999999999 (too large
    // for 32 bits) all fall back to the default 77.
    const IniFile ini(path_);
    struct Case {
        const char* key;
        int expected;
    };
    for (const auto& c : {Case{"zero", 0}, Case{"two", 2}, Case{"hexOne", 1}, Case{"hexTen", 10},
                          Case{"upperHex", 255}, Case{"minusOne", -1}, Case{"negative", -7},
                          Case{"yes", 77}, Case{"trailing", 77}, Case{"justPrefix", 77},
                          Case{"huge", 77}, Case{"spaced", 42}, Case{"missing", 77}}) {
        EXPECT_EQ(ini.ReadInteger("Setup", c.key, 77), c.expected) << c.key;
    }
    // ReadBool reads the integer: 0 is false, non-zero numbers such as 2 or 0x1 are true, and an
    // unparsable value gives the default.
    EXPECT_FALSE(ini.ReadBool("Setup", "zero", true));
    EXPECT_TRUE(ini.ReadBool("Setup", "two", false));
    EXPECT_TRUE(ini.ReadBool("Setup", "hexOne", false));
    EXPECT_TRUE(ini.ReadBool("Setup", "yes", true));  // malformed: the default
    EXPECT_FALSE(ini.ReadBool("Setup", "yes", false));
}

TEST_F(IniFileTest, NamesIgnoreLetterCaseAndShareOneSection) {
    IniFile ini(path_);
    EXPECT_TRUE(ini.WriteString("setup", "url", "ABC").Ok());
    EXPECT_TRUE(ini.WriteInteger("Setup", "下载线程数", 3).Ok());
    EXPECT_TRUE(ini.WriteBool("SETUP", "监控剪贴板", false).Ok());
    EXPECT_TRUE(ini.WriteString("setup", "URL", "DEF").Ok());
    // The first spellings, section setup and key url, stay in the file; the later write in other
    // letter case replaces the value in place.
    EXPECT_EQ(FileText(), "[setup]\nurl=DEF\n下载线程数=3\n监控剪贴板=0\n");
    EXPECT_EQ(ini.ReadString("Setup", "Url", ""), "DEF");
    EXPECT_EQ(ini.ReadInteger("sEtUp", "下载线程数", 5), 3);
}

TEST_F(IniFileTest, KeepsOrderCommentsAndLineEndsWhenOverwritingInPlace) {
    WriteFile(
        "\xEF\xBB\xBF; written by hand\r\n"
        "[FormSize]\r\n"
        "FormVersion=0\r\n"
        "NormPos=10,20,800,600\r\n"
        "\r\n"
        "[Setup]\r\n"
        "b=1\r\n"
        "a=2\r\n");
    IniFile ini(path_);
    // Overwriting keeps the BOM, the comment, CRLF line ends and key order. The new key ShowCmd
    // goes after the section's last key, before the blank line, and the new section is appended at
    // the end, also with CRLF.
    EXPECT_TRUE(ini.WriteString("FormSize", "NormPos", "1,2,3,4").Ok());
    EXPECT_TRUE(ini.WriteString("FormSize", "ShowCmd", "1").Ok());
    EXPECT_TRUE(ini.WriteString("Setup", "a", "9").Ok());
    EXPECT_TRUE(ini.WriteString("History Title", "原文链接", "http://mp.weixin.qq.com/s/x").Ok());
    EXPECT_EQ(FileText(),
              "\xEF\xBB\xBF; written by hand\r\n"
              "[FormSize]\r\n"
              "FormVersion=0\r\n"
              "NormPos=1,2,3,4\r\n"
              "ShowCmd=1\r\n"
              "\r\n"
              "[Setup]\r\n"
              "b=1\r\n"
              "a=9\r\n"
              "[History Title]\r\n"
              "原文链接=http://mp.weixin.qq.com/s/x\r\n");
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"FormSize", "Setup", "History Title"}));
}

TEST_F(IniFileTest, TextIsCutTo2047Characters) {
    IniFile ini(path_);
    EXPECT_TRUE(ini.WriteString("Setup", "ascii", std::string(3000, 'a')).Ok());
    std::string chinese;
    for (int i = 0; i < 2100; ++i) {
        chinese += "文";
    }
    EXPECT_TRUE(ini.WriteString("Setup", "chinese", chinese).Ok());
    EXPECT_EQ(ini.ReadString("Setup", "ascii", ""), std::string(2047, 'a'));
    // The limit counts characters, not bytes: each 文 is three bytes of UTF-8, so 2047 of them come
    // to 6141 bytes. A default longer than the limit is cut the same way.
    EXPECT_EQ(ini.ReadString("Setup", "chinese", ""), chinese.substr(0, 2047 * 3));
    EXPECT_EQ(ini.ReadString("Setup", "missing", std::string(2050, 'd')), std::string(2047, 'd'));
}

TEST_F(IniFileTest, LineBreaksInTextCannotAddKeysOrSections) {
    IniFile ini(path_);
    // Each line break becomes a space, so CRLF becomes two spaces. The section therefore reads
    // back as one name, and nothing in the value can start a key or section of its own.
    EXPECT_TRUE(ini.WriteString("Title\n[Setup]", "原文链接", "x\n开机自启动=1\r\n[evil]").Ok());
    EXPECT_FALSE(ini.ReadBool("Setup", "开机自启动", false));
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Title [Setup]"}));
    EXPECT_EQ(ini.ReadString("Title [Setup]", "原文链接", ""), "x 开机自启动=1  [evil]");
}

TEST_F(IniFileTest, RefusedWriteRaisesAndLeavesNothingBehind) {
    // A regular file where the folder should be: refused even for root.
    const fs::path blocker = dir_ / "blocker";
    std::ofstream(blocker) << "x";
    IniFile ini(blocker / "setup.ini");
    const Status written = ini.WriteString("Setup", "a", "1");
    ASSERT_FALSE(written.Ok()) << "the write was not refused";
    // The error message names the path that could not be written.
    EXPECT_EQ(written.Error(), "无法写入 " + (blocker / "setup.ini").string());
    // The failed write left nothing to read back, so the default is returned.
    EXPECT_EQ(ini.ReadString("Setup", "a", "default"), "default");
}

TEST_F(IniFileTest, WriteReplacesTheFileAtomically) {
    WriteFile("[Setup]\na=1\n");
    const auto before = fs::status(path_).permissions();
    IniFile ini(path_);
    EXPECT_TRUE(ini.WriteString("Setup", "a", "2").Ok());
    // Only the file and its lock remain: no temporary file is left in the folder.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    // Apart from the file itself, only the lock file remains, and the file keeps the permissions
    // it had before the replacement.
    EXPECT_EQ(names, (std::vector<std::string>{"setup.ini", "setup.ini.lock"}));
    EXPECT_EQ(fs::status(path_).permissions(), before);
    EXPECT_EQ(ini.ReadInteger("Setup", "a", 0), 2);
}

// Section names come from page titles: whatever they hold, a section written once is found and
// overwritten in place by every later write of the same name, and reads back whole.
TEST_F(IniFileTest, HostileSectionNamesAreFoundAgainByEveryWrite) {
    const std::vector<std::string> titles = {
        "这是真的吗 ", "  leading blanks", "\ttabs\t", "line\nbreak", "cr\r\nlf",
        "[brackets]",  "semi;colon",       "a=b",      "#hash",       "]",
        "   ",
    };
    IniFile ini(path_);
    for (int round = 0; round < 2; ++round) {
        for (const auto& title : titles) {
            // Each title is written twice with the same three keys. The second round must
            // overwrite in place, so a title that was not found again would show up as an extra
            // section.
            EXPECT_TRUE(ini.WriteSection(title, {{"下载时间", "t" + std::to_string(round)},
                                                 {"保存文件夹", "/d/" + title},
                                                 {"原文链接", "http://a/" + std::to_string(round)}})
                            .Ok());
        }
    }
    const auto sections = IniFile(path_).ReadAll();
    ASSERT_EQ(sections.size(), titles.size());
    for (std::size_t i = 0; i < titles.size(); ++i) {
        SCOPED_TRACE(titles[i]);
        // The stored name is IniName of the title, and ReadString given the raw title must still
        // reach it.
        EXPECT_EQ(sections[i].name, IniName(titles[i]));
        ASSERT_EQ(sections[i].entries.size(), 3u);
        EXPECT_EQ(sections[i].Value("下载时间"), "t1");
        EXPECT_EQ(sections[i].Value("原文链接"), "http://a/1");
        EXPECT_EQ(ini.ReadString(titles[i], "下载时间", ""), "t1");
    }
}

TEST_F(IniFileTest, StaleTemporariesOfOurOwnAreRemovedAndNothingElse) {
    WriteFile("[Setup]\na=1\n");
    const std::string ours = TemporaryPrefix(path_);
    const std::string other = TemporaryPrefix(dir_ / "History.ini");
    // Only the two names with six characters after this file's own prefix are removed. "short", a
    // temporary of another file, and an unrelated backup all stay.
    for (const std::string& name : {ours + "a1b2c3", ours + "zzzzzz", ours + "short",
                                    other + "a1b2c3", std::string("setup.ini.backup")}) {
        std::ofstream(dir_ / name) << "x";
    }
    IniFile(path_).RemoveStaleTemporaries();
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir_)) {
        left.insert(entry.path().filename().string());
    }
    EXPECT_EQ(left, (std::set<std::string>{"setup.ini", "setup.ini.lock", ours + "short",
                                           other + "a1b2c3", "setup.ini.backup"}));
}

// Two programs adding sections at the same moment: the lock keeps each one's additions.
TEST_F(IniFileTest, TwoProcessesWritingAtOnceLoseNothing) {
    constexpr int kEach = 150;
    std::vector<pid_t> writers;
    for (const char* prefix : {"a", "b"}) {
        // Each child replaces itself with the INI_WRITER program, which adds kEach sections named
        // by its prefix. If exec fails, _exit(127) ends the child without running the parent's
        // cleanup.
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::execl(INI_WRITER, INI_WRITER, path_.c_str(), prefix, std::to_string(kEach).c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        writers.push_back(pid);
    }
    for (const pid_t pid : writers) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Both writers' sections survive: 2 × 150 = 300.
    EXPECT_EQ(IniFile(path_).ReadAll().size(), 2u * kEach);
}

}  // namespace
}  // namespace tovrin
