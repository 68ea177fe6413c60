#pragma once

// What Tovrin leaves in setup.ini for Pellmoor when the user accepts an update: section "setup",
// written in this order. "url", "cap", "Zipfile" and "ver" are cipher text (EncipherText with
// the pass phrase, 128-bit key), "appname" is plain. The updater reads "Zipfile" as "zipfile":
// keys compare without letter case. Nothing removes them afterwards.

#include <cstddef>
#include <string_view>

namespace tovrin::handoff {

inline constexpr char kSection[] = "setup";
inline constexpr char kUrl[] = "url";          // the update folder's address, ending in "/"
inline constexpr char kCaption[] = "cap";      // the program's display title, "Tovrin"
inline constexpr char kZipFile[] = "Zipfile";  // the archive's name in that folder
inline constexpr char kAppName[] = "appname";  // the main program's executable file name
inline constexpr char kVersion[] = "ver";      // the version the archive installs

// The updater's command line, and its executable beside the main program's.
inline constexpr char kUpdaterArgument1[] = "-x";
inline constexpr char kUpdaterArgument2[] = "-update";
#ifdef _WIN32
inline constexpr char kUpdaterFile[] = "Pellmoor.exe";
#else
inline constexpr char kUpdaterFile[] = "Pellmoor";
#endif

// Beside each archive on the server: its Ed25519 signature.
inline constexpr char kSignatureSuffix[] = ".sig";

// The only archive names either program accepts: [A-Za-z0-9._-]+\.zip, at most 100 characters.
// The name comes from an unsigned answer; a plain name can name nothing but the archive.
inline constexpr std::size_t kMaxArchiveNameLength = 100;
constexpr bool IsArchiveName(std::string_view name) {
    if (name.size() <= 4 || name.size() > kMaxArchiveNameLength || !name.ends_with(".zip")) {
        return false;
    }
    for (const char c : name) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (!plain) {
            return false;
        }
    }
    return true;
}

}  // namespace tovrin::handoff
