/*
 * Decides whether the desktop has an application for a MIME type by reading freedesktop key files
 * from disk. XdgFolders::FromEnvironment builds the config and data folder lists from the XDG
 * variables, with defaults when a variable gives no absolute folder. HasApplicationFor first
 * indexes every desktop entry under each data folder's "applications" folder by ID. It then walks
 * the mimeapps.list files in priority order and returns true at the first default or added
 * association whose entry is usable and not removed by an earlier file. Last, it scans each
 * remaining entry's own MimeType list. Each lookup of an entry reads its file again; nothing is
 * cached.
 */
#include "platform/mime_applications.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "common/text_helpers.h"

namespace tovrin {

namespace {

using KeyFile = std::map<std::string, std::map<std::string, std::string>>;  // group -> key -> value

// A freedesktop key file (mimeapps.list, a desktop entry): "[group]" lines and "key=value" lines.
KeyFile ReadKeyFile(const std::filesystem::path& file) {
    // Lines before the first group header are dropped, since `group` is still null. A repeated key
    // overwrites the earlier value. A repeated group header points back at the same map, so its
    // keys merge. A file that cannot be opened reads as an empty map.
    KeyFile groups;
    std::ifstream in(file);
    std::string line;
    std::map<std::string, std::string>* group = nullptr;
    while (std::getline(in, line)) {
        const std::string_view text = TrimControls(line);
        // "[Desktop Entry]" selects the group "Desktop Entry"; the pointer stays valid because
        // std::map never moves its elements when more are added.
        if (text.starts_with('[') && text.ends_with(']')) {
            group = &groups[std::string(text.substr(1, text.size() - 2))];
        } else if (const std::size_t equals = text.find('=');
                   group && !text.starts_with('#') && equals != std::string_view::npos) {
            (*group)[std::string(TrimControls(text.substr(0, equals)))] =
                std::string(TrimControls(text.substr(equals + 1)));
        }
    }
    return groups;
}

// A missing group and a missing key both give an empty string, so callers treat an empty value as
// absent.
std::string Value(const KeyFile& file, const std::string& group, const std::string& key) {
    const auto found = file.find(group);
    if (found == file.end()) {
        return {};
    }
    const auto value = found->second.find(key);
    return value == found->second.end() ? std::string() : value->second;
}

// The items of a list separated by `separator` (";" in key files, ":" in the environment).
std::vector<std::string> Items(std::string_view list, char separator = ';') {
    std::vector<std::string> items;
    // Worked example: "a;;b" yields "a", skips the empty item between the two separators, then
    // yields "b".
    while (!list.empty()) {
        // When no separator is left, find gives npos and min turns it into the whole remainder;
        // remove_prefix below then empties the view and ends the loop.
        const std::size_t end = std::min(list.find(separator), list.size());
        if (const std::string_view item = TrimControls(list.substr(0, end)); !item.empty()) {
            items.emplace_back(item);
        }
        list.remove_prefix(std::min(end + 1, list.size()));
    }
    return items;
}

// A desktop entry's TryExec: the program must be installed for the entry to count.
bool Installed(const std::string& program) {
    // A name with a slash is checked as it stands. Otherwise each PATH folder is tried in turn. An
    // unset or empty PATH yields no folders, so the program then counts as not installed.
    if (program.find('/') != std::string::npos) {
        return ::access(program.c_str(), X_OK) == 0;
    }
    const char* path = std::getenv("PATH");
    for (const std::string& folder : Items(path ? path : "", ':')) {
        if (::access((folder + "/" + program).c_str(), X_OK) == 0) {
            return true;
        }
    }
    return false;
}

// An application the opener would start: a shown, installed application entry.
bool Usable(const KeyFile& entry) {
    // The contains check is needed because Value gives "" for a missing group: without it, a file
    // with no [Desktop Entry] group would pass every other test. Hidden only hides on the exact
    // value "true".
    const std::string type = Value(entry, "Desktop Entry", "Type");
    const std::string tryExec = Value(entry, "Desktop Entry", "TryExec");
    return entry.contains("Desktop Entry") && (type.empty() || type == "Application") &&
           Value(entry, "Desktop Entry", "Hidden") != "true" &&
           (tryExec.empty() || Installed(tryExec));
}

// Each item is compared with EqualsIgnoreCase, so "Text/Plain" in an entry matches "text/plain".
bool Lists(const std::vector<std::string>& items, std::string_view wanted) {
    return std::any_of(items.begin(), items.end(),
                       [&](const std::string& item) { return EqualsIgnoreCase(item, wanted); });
}

std::vector<std::filesystem::path> FolderList(const char* variable,
                                              std::vector<std::filesystem::path> fallback) {
    // Relative items are dropped. If none is left (the variable is unset, empty or holds only
    // relative folders), the whole fallback list is used. For example, "share:/opt/s" gives
    // {"/opt/s"}, while "share" alone gives the fallback.
    const char* value = std::getenv(variable);
    std::vector<std::filesystem::path> folders;
    for (const std::string& folder : Items(value ? value : "", ':')) {
        if (folder.starts_with('/')) {  // relative entries are invalid and ignored
            folders.emplace_back(folder);
        }
    }
    return folders.empty() ? fallback : folders;
}

}  // namespace

XdgFolders XdgFolders::FromEnvironment() {
    const char* homeValue = std::getenv("HOME");
    const std::filesystem::path home = homeValue ? homeValue : "";
    XdgFolders folders;
    // The user's own folder comes before the system folders, which keeps both lists most important
    // first.
    folders.config = FolderList("XDG_CONFIG_HOME", {home / ".config"});
    for (auto& folder : FolderList("XDG_CONFIG_DIRS", {"/etc/xdg"})) {
        folders.config.push_back(std::move(folder));
    }
    folders.data = FolderList("XDG_DATA_HOME", {home / ".local" / "share"});
    for (auto& folder : FolderList("XDG_DATA_DIRS", {"/usr/local/share", "/usr/share"})) {
        folders.data.push_back(std::move(folder));
    }
    return folders;
}

bool HasApplicationFor(std::string_view mimeType, const XdgFolders& folders) {
    // Every desktop entry by its ID ("kde4/okular.desktop" is "kde4-okular.desktop"); a folder
    // earlier in the list hides an entry of the same ID in a later one.
    std::map<std::string, std::filesystem::path> entries;
    // A missing or unreadable applications folder sets `ec`, and the loop for that folder ends
    // without an entry. emplace keeps an ID that is already present, which makes the earlier
    // folder win.
    for (const auto& data : folders.data) {
        const std::filesystem::path applications = data / "applications";
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(
                 applications, std::filesystem::directory_options::skip_permission_denied, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            // directory_entry::is_regular_file follows symbolic links, so a link to a desktop file
            // is indexed under the link's own path.
            if (it->path().extension() == ".desktop" && it->is_regular_file(ec)) {
                std::string id = it->path().lexically_relative(applications).string();
                std::replace(id.begin(), id.end(), '/', '-');
                entries.emplace(std::move(id), it->path());
            }
        }
    }
    // An ID with no indexed file counts as unusable. A usable entry is read from disk on every
    // call.
    const auto usable = [&](const std::string& id) {
        const auto found = entries.find(id);
        return found != entries.end() && Usable(ReadKeyFile(found->second));
    };

    // The mimeapps.list files, most important first: an association a file removes counts in
    // none after it, nor in the entries themselves.
    std::vector<std::filesystem::path> lists;
    // The config folders go before the data folders, and within each kind the order of XdgFolders
    // is kept.
    for (const auto& config : folders.config) {
        lists.push_back(config / "mimeapps.list");
    }
    for (const auto& data : folders.data) {
        lists.push_back(data / "applications" / "mimeapps.list");
    }
    const std::string type(mimeType);
    std::set<std::string> removed;
    // Removals from a file are recorded only after that file's Default and Added groups are
    // checked. They therefore hide an ID in later files and in the entry scan, but not in the same
    // file's own groups. The type is looked up as an exact key here, unlike the case-blind match
    // in Lists.
    for (const auto& list : lists) {
        const KeyFile file = ReadKeyFile(list);
        for (const char* group : {"Default Applications", "Added Associations"}) {
            for (const std::string& id : Items(Value(file, group, type))) {
                if (!removed.contains(id) && usable(id)) {
                    return true;
                }
            }
        }
        for (const std::string& id : Items(Value(file, "Removed Associations", type))) {
            removed.insert(id);
        }
    }
    // The map is ordered by ID, so entries are tried alphabetically; the first usable match ends
    // the search.
    for (const auto& [id, path] : entries) {
        if (removed.contains(id)) {
            continue;
        }
        const KeyFile entry = ReadKeyFile(path);
        if (Lists(Items(Value(entry, "Desktop Entry", "MimeType")), type) && Usable(entry)) {
            return true;
        }
    }
    // This is also the result when no data folder exists or no file mentions the type.
    return false;
}

}  // namespace tovrin
