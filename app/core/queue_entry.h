#pragma once

// What a producer of files (the page's images, the media resolvers) hands to the download queue:
// where a file is fetched from and the bare name it is saved under. The same name is what the
// saved page links to, so both come from here.

#include <string>
#include <string_view>

namespace tovrin {

struct QueueEntry {
    std::string url;
    std::string fileName;  // bare, made safe: always a file inside its folder
    // For a video, voice clip or song: the id its placeholder in the page carries (the video id,
    // the voice clip's file id, the song's id), so that the saved page can play the file there.
    std::string placeholder;
    bool operator==(const QueueEntry&) const = default;
};

// File names come from pages and service answers: separators and control characters become
// "_", a name that is empty or only dots is made plain, and a name too long for the file system
// is cut (its extension kept), so that a file always lands inside its folder.
std::string SafeEntryFileName(std::string_view fileName);

inline QueueEntry MakeQueueEntry(std::string url, std::string_view fileName,
                                 std::string placeholder = {}) {
    return {std::move(url), SafeEntryFileName(fileName), std::move(placeholder)};
}

// The longest name a file or folder of ours may have, in bytes: the file system allows 255, and
// an article folder's page file adds ".html".
inline constexpr std::size_t kMaxFolderNameBytes = 250;

}  // namespace tovrin
