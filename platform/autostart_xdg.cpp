/*
 * Turns start with the session on or off by writing or deleting a freedesktop autostart entry
 * under the XDG configuration folder, the write going through WriteFileAtomically so the entry is
 * never half-written.
 */
#include "platform/autostart.h"

#include <cstdlib>
#include <string>

#include "platform/atomic_file.h"

namespace tovrin {

std::filesystem::path AutoStartEntry() {
    std::filesystem::path config;
    // An unset or empty XDG_CONFIG_HOME falls back to $HOME/.config; with neither set, the path
    // stays relative, "autostart/Tovrin.desktop".
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
        config = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        config = std::filesystem::path(home) / ".config";
    }
    return config / "autostart" / "Tovrin.desktop";
}

Status SetAutoStart(bool on, const std::filesystem::path& executable) {
    const std::filesystem::path entry = AutoStartEntry();
    std::error_code ec;
    if (!on) {
        std::filesystem::remove(entry, ec);  // a missing entry is no error
        return {};
    }
    // The error is ignored here; if the folder could not be made, the write below fails and
    // reports it.
    std::filesystem::create_directories(entry.parent_path(), ec);
    // The path is quoted for the Exec key: backslashes, quotes, dollars and backquotes escaped.
    std::string quoted;
    for (const char c : executable.string()) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    const std::string text = "[Desktop Entry]\nType=Application\nName=Tovrin\nExec=\"" + quoted +
                             "\"\nX-GNOME-Autostart-enabled=true\n";
    return WriteFileAtomically(entry, text);
}

}  // namespace tovrin
