#pragma once

// The check after an article's files have all ended: each file is judged by its first bytes, not
// its name (an HTML error page saved as 00007.jpeg is broken), and the user is told in one line.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin {

// Whether the bytes begin as a picture (JPEG, PNG, GIF, WebP, BMP, SVG) or a sound or video
// (MP4/M4A, MP3) does.
bool LooksLikeMedia(std::string_view head);

// Whether the file is there and begins as media: whole, since a file takes its final name only
// once every byte has arrived.
bool IsSavedWhole(const std::filesystem::path& file);

struct SavedFilesReport {
    std::size_t saved = 0;
    std::vector<std::string> missing;  // file names that never arrived
    std::vector<std::string> broken;   // file names whose content is not what was asked for

    bool Complete() const { return missing.empty() && broken.empty(); }
};

// Checks each file; a broken one is kept renamed to "<name>.broken", so that nothing shows it
// as a picture or a song and a later run fetches it again.
SavedFilesReport CheckSavedFiles(const std::vector<std::filesystem::path>& files);

// "N 个文件已保存", then what is missing and what is broken, in one line.
std::string SavedFilesLine(const SavedFilesReport& report);

// The suffix a broken file is kept under.
inline constexpr char kBrokenSuffix[] = ".broken";

}  // namespace tovrin
