#pragma once

// The update server's descriptor "update.x": a JSON object whose "Ver", "ZipFile" and
// "MustUpdate" the program reads as text.

#include <optional>
#include <string>
#include <string_view>

namespace tovrin {

struct UpdateDescriptor {
    std::string version;     // "Ver" as received, e.g. "2.80"
    std::string zipFile;     // "ZipFile": the archive's name in the update folder
    std::string mustUpdate;  // "MustUpdate": "1" for a mandatory update

    bool Mandatory() const { return mustUpdate == "1"; }
};

// The three members as text (a missing one empty, a number as it is written); none when the text
// is not a JSON object.
std::optional<UpdateDescriptor> ParseUpdateDescriptor(std::string_view text);

}  // namespace tovrin
