#include "saved_file_check.h"

#include <algorithm>
#include <fstream>
#include <utility>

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

std::uint64_t LittleEndian32(std::string_view bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = bytes.size(); i-- > 0;) {
        value = value << 8 | static_cast<unsigned char>(bytes[i]);
    }
    return value;
}

// Text where media should be: markup or JSON (an error page or a service's answer), or bytes
// that are all printable text. Media formats carry control bytes in their first few bytes.
bool LooksLikeText(std::string_view head) {
    if (head.starts_with("\xEF\xBB\xBF")) {
        head.remove_prefix(3);
    }
    const std::size_t start = head.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) {
        return true;  // blanks only
    }
    if (head[start] == '<' || head[start] == '{' || head[start] == '[') {
        return true;
    }
    return std::none_of(head.begin(), head.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 && c != '\t' && c != '\r' && c != '\n';
    });
}

// Walks a JPEG's segments (`in` just after its start-of-image marker) and the entropy-coded
// data after each start of scan, up to its end-of-image marker: false when the file ends first.
bool JpegReachesItsEnd(std::istream& in) {
    const auto next = [&in]() -> int {
        const auto c = in.get();
        return c == std::char_traits<char>::eof() ? -1 : c;
    };
    int marker = -1;  // a marker met inside entropy-coded data, still to be handled
    for (;;) {
        if (marker < 0) {
            int c = next();
            if (c != 0xFF) {
                return false;  // not a marker where one must be: cut or damaged
            }
            while (c == 0xFF) {  // fill bytes
                c = next();
            }
            if (c < 0) {
                return false;
            }
            marker = c;
        }
        const int m = std::exchange(marker, -1);
        if (m == 0xD9) {
            return true;
        }
        if ((m >= 0xD0 && m <= 0xD7) || m == 0x01) {
            continue;  // markers without a length
        }
        const int high = next();
        const int low = next();
        if (high < 0 || low < 0 || (high << 8 | low) < 2) {
            return false;
        }
        in.ignore((high << 8 | low) - 2);
        if (!in) {
            return false;
        }
        if (m != 0xDA) {
            continue;
        }
        // Scan data: a 0xFF is followed by 0 (a stuffed byte) or a restart marker, until the
        // marker that ends the scan.
        for (int c = next();; c = next()) {
            if (c < 0) {
                return false;
            }
            if (c != 0xFF) {
                continue;
            }
            int after = next();
            while (after == 0xFF) {
                after = next();
            }
            if (after < 0) {
                return false;
            }
            if (after != 0 && (after < 0xD0 || after > 0xD7)) {
                marker = after;
                break;
            }
        }
    }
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

bool LooksBroken(std::istream& in, std::uint64_t size) {
    if (size == 0) {
        return true;
    }
    constexpr std::size_t kEnds = 4096;
    std::string head(static_cast<std::size_t>(std::min<std::uint64_t>(size, kEnds)), '\0');
    std::string tail(head.size(), '\0');
    if (!in.read(head.data(), static_cast<std::streamsize>(head.size())) ||
        !in.seekg(static_cast<std::streamoff>(size - tail.size())) ||
        !in.read(tail.data(), static_cast<std::streamsize>(tail.size()))) {
        return true;  // shorter than it said: cut
    }
    // Pictures of a known format: their data ends with their own end mark (what some programs
    // append after it, a phone's motion photo say, is no loss).
    if (At(head, 0, "\xFF\xD8\xFF")) {
        in.clear();
        in.seekg(2);
        return !JpegReachesItsEnd(in);
    }
    if (At(head, 0, "\x89PNG\r\n\x1A\n")) {  // PNG: the IEND chunk with its CRC
        return tail.find(std::string_view("IEND\xAE\x42\x60\x82", 8)) == std::string_view::npos;
    }
    if (At(head, 0, "GIF87a") || At(head, 0, "GIF89a")) {  // GIF: the trailer, padding after it
        const std::size_t last = tail.find_last_not_of(std::string_view("\0", 1));
        return last == std::string_view::npos || tail[last] != ';';
    }
    if (At(head, 0, "RIFF") && At(head, 8, "WEBP")) {  // WebP: the size its header gives
        return size < 8 + LittleEndian32(std::string_view(head).substr(4, 4));
    }
    if (At(head, 0, "BM") && head.size() >= 6) {  // BMP: the size its header gives
        const std::uint64_t stated = LittleEndian32(std::string_view(head).substr(2, 4));
        if (stated >= 26) {  // a plausible header; otherwise not a BMP of ours to judge
            return size < stated;
        }
    }
    return LooksLikeText(head) && !LooksLikeSvg(head);
}

bool IsSavedWhole(const fs::path& file) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(file, ec);
    std::ifstream in(file, std::ios::binary);
    return !ec && in && !LooksBroken(in, size);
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
