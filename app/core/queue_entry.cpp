/*
 * Turns a name taken from a page or a service answer into one safe file name, cutting over-long
 * names on a UTF-8 boundary with a short extension kept.
 */
#include "queue_entry.h"

#include <algorithm>

#include "common/text_helpers.h"

namespace tovrin {

namespace {

// Room for the part files' suffixes (".tovrin-part", ".tovrin-ranges") within the file system's
// 255 bytes.
constexpr std::size_t kMaxFileNameBytes = 200;

}  // namespace

std::string SafeEntryFileName(std::string_view fileName) {
    std::string safe(fileName);
    for (char& c : safe) {
        // Bytes 128 and up pass unchanged, so UTF-8 names survive; only ASCII control bytes and
        // both separators become '_'.
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 32) {
            c = '_';
        }
    }
    // Covers "", "." and "..": ".." becomes "__", and an empty name becomes "_".
    if (safe.find_first_not_of('.') == std::string::npos) {
        std::replace(safe.begin(), safe.end(), '.', '_');
        if (safe.empty()) {
            safe = "_";
        }
    }
    if (safe.size() > kMaxFileNameBytes) {
        const auto dot = safe.rfind('.');
        const std::string extension =
            dot != std::string::npos && safe.size() - dot <= 16 ? safe.substr(dot) : "";
        safe = CutUtf8(safe, kMaxFileNameBytes - extension.size()) + extension;
    }
    return safe;
}

}  // namespace tovrin
