// The check after an article: files judged by their first bytes, broken ones kept renamed, and
// the line that tells the user.

#include "queue/saved_file_check.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/test_files.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;

TEST(SavedFileCheck, KnowsMediaByItsFirstBytes) {
    const std::pair<std::string, bool> cases[] = {
        {std::string("\xFF\xD8\xFF\xE0\0\x10JFIF", 10), true},
        {"\x89PNG\r\n\x1A\n....", true},
        {"GIF89a..", true},
        {"GIF87a..", true},
        {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), true},
        {std::string("\0\0\0\x18"
                     "ftypmp42",
                     12),
         true},
        {std::string("\0\0\0\x20"
                     "ftypM4A ",
                     12),
         true},
        {"ID3\x03\0", true},
        {"\xFF\xFB\x90\x64", true},
        {"<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\"/>", true},
        {"<html><body><svg></svg></body></html>", false},
        {"<html><body>404 Not Found</body></html>", false},
        {"{\"errcode\":-1}", false},
        {std::string("RIFF\x10\0\0\0WAVE", 12), false},
        {"", false},
        {"\xFF", false},
    };
    for (const auto& [head, media] : cases) {
        EXPECT_EQ(LooksLikeMedia(head), media) << head;
    }
}

TEST(SavedFileCheck, ReportsMissingAndBrokenFilesAndKeepsBrokenOnesRenamed) {
    const test::TempFolder folder;
    std::ofstream(folder / "00001.jpeg") << "\xFF\xD8\xFF\xE0 picture";
    std::ofstream(folder / "00002.png") << "<html>error</html>";
    std::ofstream(folder / "00004.mp3") << "ID3 song";
    std::ofstream(folder / "00005.jpeg");  // empty
    const SavedFilesReport report =
        CheckSavedFiles({folder / "00001.jpeg", folder / "00002.png", folder / "00003.gif",
                         folder / "00004.mp3", folder / "00005.jpeg"});
    EXPECT_EQ(report.saved, 2u);
    EXPECT_EQ(report.missing, std::vector<std::string>{"00003.gif"});
    EXPECT_EQ(report.broken, (std::vector<std::string>{"00002.png", "00005.jpeg"}));
    EXPECT_FALSE(report.Complete());
    EXPECT_FALSE(fs::exists(folder / "00002.png"));
    EXPECT_EQ(test::ReadFile(folder / "00002.png.broken"), "<html>error</html>");
    EXPECT_TRUE(fs::exists(folder / "00005.jpeg.broken"));
    EXPECT_TRUE(fs::exists(folder / "00001.jpeg"));

    EXPECT_EQ(SavedFilesLine(report),
              "2 个文件已保存，1 个没有下载完：00003.gif，2 个已损坏（改名为 "
              "*.broken）：00002.png、00005.jpeg");
    EXPECT_EQ(SavedFilesLine({.saved = 12}), "12 个文件已保存");
    SavedFilesReport many;
    for (int i = 1; i <= 7; ++i) {
        many.missing.push_back(std::to_string(i));
    }
    EXPECT_EQ(SavedFilesLine(many), "0 个文件已保存，7 个没有下载完：1、2、3、4、5 等");
}

}  // namespace
}  // namespace tovrin
