#pragma once

// Which applications the user's desktop has for a kind of file, as the freedesktop rules say:
// the mimeapps.list files (defaults, added and removed associations) and the desktop entries
// that list the MIME type. Asked before a file is handed to the desktop's opener, which reports
// success as soon as it starts, whether or not anything can show the file.

#include <filesystem>
#include <string_view>
#include <vector>

namespace tovrin {

// The freedesktop base folders, most important first.
struct XdgFolders {
    std::vector<std::filesystem::path> config;  // $XDG_CONFIG_HOME, then $XDG_CONFIG_DIRS
    std::vector<std::filesystem::path> data;    // $XDG_DATA_HOME, then $XDG_DATA_DIRS

    // From the environment, with the XDG base directory defaults (~/.config, /etc/xdg,
    // ~/.local/share, /usr/local/share:/usr/share).
    static XdgFolders FromEnvironment();
};

// Whether an installed, visible-to-the-opener application handles `mimeType` itself. A type's
// parents do not count: to the MIME database a Word document is a zip archive, and an archive
// manager is no word processor.
bool HasApplicationFor(std::string_view mimeType, const XdgFolders& folders);

}  // namespace tovrin
