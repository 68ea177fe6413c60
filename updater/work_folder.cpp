/*
 * Makes a uniquely named folder under a parent with mkdtemp, and removes it with all its contents
 * on destruction, ignoring any removal error.
 */
#include "work_folder.h"

#include <stdlib.h>

#include <string>

#include "updater/update_error.h"

namespace tovrin {

namespace fs = std::filesystem;

WorkFolder::WorkFolder(const fs::path& parent, const char* prefix) {
    // mkdtemp fills in the six X's in place, so pattern then holds the created path.
    std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw UpdateError("无法建立临时文件夹（" + parent.string() + "），已放弃升级。");
    }
    path_ = pattern;
}

WorkFolder::~WorkFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

}  // namespace tovrin
