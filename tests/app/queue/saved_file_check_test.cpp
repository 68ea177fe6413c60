// The check after an article: files judged by their bytes, broken ones kept renamed, and the
// line that tells the user.

#include "queue/saved_file_check.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/test_files.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;

// Broken only on evidence: a file of a format the check does not know is whole.
TEST(SavedFileCheck, CallsAFileBrokenOnlyOnEvidence) {
    // Start of image, a JFIF segment, a start of scan, scan data (a stuffed 0xFF, a restart
    // marker), end of image.
    const std::string jpeg =
        std::string("\xFF\xD8\xFF\xE0\0\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 20) +
        std::string("\xFF\xDA\0\x08\x01\x01\0\0\x3F\0", 10) +
        std::string("scan\xFF\0data\xFF\xD0more", 16) + "\xFF\xD9";
    // Only the signature, header and closing chunk are real PNG. The "..." between them is filler,
    // which the case still expects to pass as whole.
    const std::string png = std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16) + "..." +
                            std::string("\0\0\0\0IEND\xAE\x42\x60\x82", 12);
    const std::string webp = std::string("RIFF\x08\0\0\0WEBPVP8 ", 16);  // 8 + 8 bytes whole
    // "BM" is followed by a little-endian size of 0x1E, which is 30 and matches the string's real
    // length. The 20-byte cut keeps that size and so falls short of it.
    const std::string bmp = std::string("BM\x1E\0\0\0", 6) + std::string(24, '\0');  // 30 bytes
    struct Case {
        const char* name;
        std::string bytes;
        bool broken;
    };
    // The cut cases cover only JPEG, PNG, GIF, WebP and BMP. The other media are bare headers that
    // must pass. Empty input and text without a binary signature must fail, including an SVG
    // wrapped in HTML. Lengths are given wherever a string holds NUL bytes, since building from a
    // C string stops at the first \0.
    const Case cases[] = {
        {"JPEG", jpeg, false},
        {"JPEG with bytes after its end", jpeg + "trailer", false},
        {"JPEG cut short", jpeg.substr(0, jpeg.size() - 2), true},
        {"JPEG cut in a segment", jpeg.substr(0, 12), true},
        {"PNG", png, false},
        {"PNG cut short", png.substr(0, png.size() - 4), true},
        {"GIF", std::string("GIF89a\x01\0\x01\0...;", 14), false},
        {"GIF cut short", std::string("GIF89a\x01\0\x01\0...", 13), true},
        {"WebP", webp, false},
        {"WebP cut short", webp.substr(0, 14), true},
        {"BMP", bmp, false},
        {"BMP cut short", bmp.substr(0, 20), true},
        {"SVG", "<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\"/>", false},
        {"MP4",
         std::string("\0\0\0\x18"
                     "ftypmp42\0\0\0\0",
                     16),
         false},
        {"MP3", std::string("ID3\x03\0\0\0\0\0\x0a", 10), false},
        {"TIFF", std::string("II*\0\x08\0\0\0\x01\0", 10), false},
        {"ICO", std::string("\0\0\x01\0\x01\0\x10\x10", 8), false},
        {"WebM", std::string("\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01", 9), false},
        {"FLV", std::string("FLV\x01\x05\0\0\0\x09", 9), false},
        {"OGG", std::string("OggS\0\x02\0\0\0\0", 10), false},
        {"FLAC", std::string("fLaC\0\0\0\x22\x10\0", 10), false},
        {"WAV", std::string("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0", 20), false},
        {"empty", "", true},
        {"an HTML error page", "<html><body>404 Not Found</body></html>", true},
        {"HTML holding an SVG", "<html><body><svg></svg></body></html>", true},
        {"a JSON answer", "{\"errcode\":-1}", true},
        {"plain text", "Forbidden: this resource is not available\n", true},
        {"blanks", "   \n", true},
    };
    for (const auto& c : cases) {
        // LooksBroken takes any input stream with its byte count, so every case runs from memory.
        std::istringstream in(c.bytes);
        EXPECT_EQ(LooksBroken(in, c.bytes.size()), c.broken) << c.name;
    }
}

TEST(SavedFileCheck, ReportsMissingAndBrokenFilesAndKeepsBrokenOnesRenamed) {
    const test::TempFolder folder;
    // A real JPEG from the fixtures, copied whole, must count as saved.
    fs::copy_file(fs::path(TOVRIN_FIXTURES) / "images" / "tiny.jpg", folder / "00001.jpeg");
    // HTML text under a .png name is broken. 00004.mp3 holds an ID3 header and counts as whole,
    // and the empty 00005.jpeg is broken.
    std::ofstream(folder / "00002.png") << "<html>error</html>";
    std::ofstream(folder / "00004.mp3") << std::string("ID3\x03\0\0song", 9);
    std::ofstream(folder / "00005.jpeg");  // empty
    // 00003.gif is passed in but never created, so it is reported as missing, not broken.
    const SavedFilesReport report =
        CheckSavedFiles({folder / "00001.jpeg", folder / "00002.png", folder / "00003.gif",
                         folder / "00004.mp3", folder / "00005.jpeg"});
    // Saved counts 00001.jpeg and 00004.mp3. The broken names come back in the order the paths
    // were given.
    EXPECT_EQ(report.saved, 2u);
    EXPECT_EQ(report.missing, std::vector<std::string>{"00003.gif"});
    EXPECT_EQ(report.broken, (std::vector<std::string>{"00002.png", "00005.jpeg"}));
    EXPECT_FALSE(report.Complete());
    // A broken file is renamed by appending ".broken" with its bytes unchanged, while a whole file
    // stays where it was.
    EXPECT_FALSE(fs::exists(folder / "00002.png"));
    EXPECT_EQ(test::ReadFile(folder / "00002.png.broken"), "<html>error</html>");
    EXPECT_TRUE(fs::exists(folder / "00005.jpeg.broken"));
    EXPECT_TRUE(fs::exists(folder / "00001.jpeg"));

    // The line gives the saved count, then the missing names and the broken names, each part
    // introduced with its count.
    EXPECT_EQ(SavedFilesLine(report),
              "2 个文件已保存，1 个没有下载完：00003.gif，2 个已损坏（改名为 "
              "*.broken）：00002.png、00005.jpeg");
    // With nothing missing or broken, only the saved count is said.
    EXPECT_EQ(SavedFilesLine({.saved = 12}), "12 个文件已保存");
    SavedFilesReport many;
    for (int i = 1; i <= 7; ++i) {
        many.missing.push_back(std::to_string(i));
    }
    // Seven missing names show only the first five, followed by "等".
    EXPECT_EQ(SavedFilesLine(many), "0 个文件已保存，7 个没有下载完：1、2、3、4、5 等");
}

}  // namespace
}  // namespace tovrin
