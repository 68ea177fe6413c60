#pragma once

// The check after an article's files have all ended: each file is judged by its bytes, not its
// name, and called broken only on evidence (an HTML error page saved as 00007.jpeg, a picture cut
// short); the user is told in one line.

#include <cstdint>
#include <filesystem>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin {

// Whether the bytes of `in`, a file of `size` bytes, are not what a media name promises: empty;
// a text — an HTML, XML or JSON answer, or plain text — rather than media (SVG pictures are markup
// and fine); or a JPEG, PNG, GIF, WebP or BMP picture whose data ends early. A format it does not
// know is not evidence.
bool LooksBroken(std::istream& in, std::uint64_t size);

// Whether the file is there and not broken: whole, since a file takes its final name only once
// every byte has arrived.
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
