/*
 * Tests for DownloadHistory, the table model kept over an IniFile. Each test writes rows through
 * one instance, then builds a second DownloadHistory on the same file to check what was stored.
 * The live model lists new rows on top. The file keeps one entry per title, so adding a title
 * again changes the row count seen after a reload and leaves that title at its first place.
 */
#include "queue/download_history.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/test_files.h"

namespace tovrin {
namespace {

TEST(DownloadHistory, LoadsNewestFirstAndKeepsAReusedTitleInPlace) {
    const test::TempFolder folder;
    const auto file = folder / "History.ini";
    {
        IniFile ini(file);
        DownloadHistory history(ini);
        EXPECT_TRUE(history.AddHistory("2020/5/1 12:30:45", "first", "/a/first/", "http://a").Ok());
        EXPECT_TRUE(history.AddHistory("2020/5/2", "second", "/a/second/", "http://b").Ok());
        EXPECT_TRUE(history.AddHistory("2020/5/3", "first", "/a/first/", "http://c").Ok());
        // While the instance lives, adding "first" again shows a third row on top, holding the
        // newest link.
        EXPECT_EQ(history.rowCount(), 3);
        EXPECT_EQ(history.Cell(0, DownloadHistory::Link), "http://c");
    }
    IniFile ini(file);
    const DownloadHistory reloaded(ini);
    // After the reload there is one row per title. "first" keeps its older place below "second"
    // but carries the values from its second add, and its Number cell reads 2.
    ASSERT_EQ(reloaded.rowCount(), 2);
    EXPECT_EQ(reloaded.Cell(0, DownloadHistory::Title), "second");
    EXPECT_EQ(reloaded.Cell(1, DownloadHistory::Title), "first");
    EXPECT_EQ(reloaded.Cell(1, DownloadHistory::Time), "2020/5/3");
    EXPECT_EQ(reloaded.Cell(1, DownloadHistory::Link), "http://c");
    EXPECT_EQ(reloaded.data(reloaded.index(1, DownloadHistory::Number), Qt::DisplayRole), 2);
}

TEST(DownloadHistory, ShowsWhetherTheFilesAllArrivedAndLoadsEntriesWrittenWithoutIt) {
    const test::TempFolder folder;
    const auto file = folder / "History.ini";
    // This entry is written by hand without a files-complete value, as older files hold it.
    std::ofstream(file) << "[old]\n下载时间=2019/1/1\n保存文件夹=/a/old/\n原文链接=http://o\n";
    IniFile ini(file);
    DownloadHistory history(ini);
    EXPECT_TRUE(history.AddHistory("2020/5/1", "whole", "/a/whole/", "http://a").Ok());
    EXPECT_TRUE(history.AddHistory("2020/5/2", "partial", "/a/partial/", "http://b").Ok());
    EXPECT_TRUE(history.SetFilesComplete("whole", true).Ok());
    EXPECT_TRUE(history.SetFilesComplete("partial", false).Ok());
    const auto shown = [](const DownloadHistory& h, int row) {
        return h.data(h.index(row, DownloadHistory::Files), Qt::DisplayRole).toString();
    };
    // Row 0 is "partial", the newest add, so it shows the incomplete label, and "whole" below it
    // shows the complete one.
    EXPECT_EQ(shown(history, 0), QStringLiteral("不全"));
    EXPECT_EQ(shown(history, 1), QStringLiteral("齐全"));

    // This reload reads through the same IniFile that history still uses, and the hand-written
    // entry lands at the bottom.
    const DownloadHistory reloaded(ini);
    ASSERT_EQ(reloaded.rowCount(), 3);
    EXPECT_EQ(shown(reloaded, 0), QStringLiteral("不全"));
    EXPECT_EQ(shown(reloaded, 1), QStringLiteral("齐全"));
    EXPECT_EQ(shown(reloaded, 2), QString()) << "not recorded for an older entry";
    EXPECT_EQ(reloaded.Cell(2, DownloadHistory::Link), "http://o");
    EXPECT_EQ(reloaded.Cell(1, DownloadHistory::Link), "http://a");
}

// Titles from pages, made safe for a folder: whatever they hold, each is one entry with its
// three values, in this run and after a restart.
TEST(DownloadHistory, HostileTitlesStayOneWholeEntryEach) {
    const test::TempFolder folder;
    const auto file = folder / "History.ini";
    const std::vector<std::string> titles = {"这是真的吗 ", " 前后空格 ", "\ttab",   "a\nb",
                                             "[x]",         "=",          ";comment"};
    {
        IniFile ini(file);
        DownloadHistory history(ini);
        // The second round writes every title again, so each entry ends up with time "t1", and the
        // live row 0 shows the last title as IniName stores it.
        for (int round = 0; round < 2; ++round) {
            for (const auto& title : titles) {
                EXPECT_TRUE(
                    history.AddHistory("t" + std::to_string(round), title, "/d/", "http://" + title)
                        .Ok());
            }
        }
        EXPECT_EQ(history.Cell(0, DownloadHistory::Title), IniName(titles.back()));
    }
    IniFile ini(file);
    const DownloadHistory reloaded(ini);
    ASSERT_EQ(reloaded.rowCount(), static_cast<int>(titles.size()));
    for (int row = 0; row < reloaded.rowCount(); ++row) {
        // After reload the rows run in reverse order of titles, since the last title added is
        // listed first.
        const std::string& title = titles[titles.size() - 1 - static_cast<std::size_t>(row)];
        SCOPED_TRACE(title);
        EXPECT_EQ(reloaded.Cell(row, DownloadHistory::Title), IniName(title));
        EXPECT_EQ(reloaded.Cell(row, DownloadHistory::Time), "t1");
        EXPECT_EQ(reloaded.Cell(row, DownloadHistory::Folder), "/d/");
    }
}

TEST(DownloadHistory, AWriteThatFailsAddsNoRow) {
    const test::TempFolder folder;
    // A plain file named "blocker" sits where the folder would be, so the ini write fails, and the
    // model must then stay empty.
    std::ofstream(folder / "blocker") << "x";
    IniFile ini(folder / "blocker" / "History.ini");
    DownloadHistory history(ini);
    EXPECT_FALSE(history.AddHistory("t", "a", "/d/", "http://a").Ok());
    EXPECT_EQ(history.rowCount(), 0);
}

}  // namespace
}  // namespace tovrin
