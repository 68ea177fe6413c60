#include "saved_file_check.h"

#include "platform/file_bytes.h"

namespace tovrin {

namespace fs = std::filesystem;

namespace {

bool At(std::string_view head, std::size_t offset, std::string_view magic) {
    return head.size() >= offset + magic.size() && head.substr(offset, magic.size()) == magic;
}

// An SVG picture: markup (after a byte order mark) holding an <svg> element and no HTML page.
bool LooksLikeSvg(std::string_view head) {
    if (head.starts_with("\xEF\xBB\xBF")) {
        head.remove_prefix(3);
    }
    const std::size_t start = head.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos || head[start] != '<') {
        return false;
    }
    const std::size_t svg = head.find("<svg");
    const std::string_view before = head.substr(0, svg);
    return svg != std::string_view::npos && before.find("<html") == std::string_view::npos &&
           before.find("<HTML") == std::string_view::npos;
}

std::string JoinNames(const std::vector<std::string>& names) {
    // A long list is cut: the line is for reading, the folder holds the rest.
    constexpr std::size_t kShown = 5;
    std::string text;
    for (std::size_t i = 0; i < names.size() && i < kShown; ++i) {
        text += (i == 0 ? "" : "、") + names[i];
    }
    if (names.size() > kShown) {
        text += " 等";
    }
    return text;
}

}  // namespace

bool LooksLikeMedia(std::string_view head) {
    return At(head, 0, "\xFF\xD8\xFF") ||                     // JPEG
           At(head, 0, "\x89PNG\r\n\x1A\n") ||                // PNG
           At(head, 0, "GIF87a") || At(head, 0, "GIF89a") ||  // GIF
           (At(head, 0, "RIFF") && At(head, 8, "WEBP")) ||    // WebP
           At(head, 0, "BM") ||                               // BMP
           At(head, 4, "ftyp") ||                             // MP4, M4A
           At(head, 0, "ID3") ||                              // MP3 with a tag
           (head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0xFF &&
            (static_cast<unsigned char>(head[1]) & 0xE0) == 0xE0) ||  // MP3 frame
           LooksLikeSvg(head);
}

bool IsSavedWhole(const fs::path& file) {
    const auto head = ReadFileBytes(file, 4096);
    return head && LooksLikeMedia(*head);
}

SavedFilesReport CheckSavedFiles(const std::vector<fs::path>& files) {
    SavedFilesReport report;
    for (const fs::path& file : files) {
        const std::string name = file.filename().string();
        std::error_code ec;
        if (!fs::is_regular_file(file, ec)) {
            report.missing.push_back(name);
            continue;
        }
        if (IsSavedWhole(file)) {
            ++report.saved;
            continue;
        }
        report.broken.push_back(name);
        fs::path kept = file;
        kept += kBrokenSuffix;
        fs::rename(file, kept, ec);  // kept as it is when it cannot be renamed: still reported
    }
    return report;
}

std::string SavedFilesLine(const SavedFilesReport& report) {
    std::string line = std::to_string(report.saved) + " 个文件已保存";
    if (!report.missing.empty()) {
        line += "，" + std::to_string(report.missing.size()) + " 个没有下载完：" +
                JoinNames(report.missing);
    }
    if (!report.broken.empty()) {
        line += "，" + std::to_string(report.broken.size()) + " 个已损坏（改名为 *" +
                kBrokenSuffix + "）：" + JoinNames(report.broken);
    }
    return line;
}

}  // namespace tovrin
