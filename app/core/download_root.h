#pragma once

#include <filesystem>

#include "ini_file.h"

namespace tovrin {

// The folder articles go under at start: "文章下载路径" when it names a folder, otherwise
// `defaultRoot` ("Tovrin" in the program folder; a configured folder that is missing is created
// for next time).
std::filesystem::path StartDownloadRoot(const IniFile& setup,
                                        const std::filesystem::path& defaultRoot);

}  // namespace tovrin
