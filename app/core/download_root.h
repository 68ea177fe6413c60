#pragma once

#include <filesystem>

#include "platform/ini_file.h"

namespace tovrin {

// Where articles go unless the settings say otherwise: "Tovrin" in TOVRIN_HOME; "文章下载" in the
// portable folder (where "Tovrin" is the executable); "Tovrin" in the user's download folder
// for an installed program.
std::filesystem::path DefaultDownloadRoot();

// The folder articles go under at start: "文章下载路径" when it names a folder, otherwise
// `defaultRoot` ("Tovrin" in the program folder; a configured folder that is missing is created
// for next time).
std::filesystem::path StartDownloadRoot(const IniFile& setup,
                                        const std::filesystem::path& defaultRoot);

}  // namespace tovrin
