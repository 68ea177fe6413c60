#pragma once

// What the updater reads from the setup.ini beside it: the values Tovrin left when the user
// accepted an update (see common/hand_off_keys.h).

#include <optional>
#include <string>
#include <string_view>

#include "platform/ini_file.h"

namespace tovrin {

struct UpdateHandOff {
    std::string title;    // "cap" deciphered, with "在线升级 " after it
    std::string zipFile;  // the archive's name in the update folder
    std::string url;      // the update folder's address, ending in "/"
    std::string version;  // the version the archive must be signed for; empty when missing
};

// The main program's executable file name ("appname", plain text); empty when missing.
std::string ReadMainProgramName(const IniFile& setup);

// The deciphered values, each trimmed of characters 0 to 32; none when "url" is missing or
// empty or "cap", "zipfile" or "url" cannot be deciphered (the updater then ends silently).
std::optional<UpdateHandOff> ReadUpdateHandOff(const IniFile& setup);

// A name the updater may join to its folder: one plain file name, no folder part.
bool IsPlainFileName(std::string_view name);

// The updater runs only as Tovrin starts it: its first argument "-x" or its second "-update".
bool IsUpdaterCommandLine(std::string_view first, std::string_view second);

}  // namespace tovrin
