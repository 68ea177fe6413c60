#include "staged_install.h"

#include <algorithm>
#include <string>
#include <vector>

#include "update_error.h"

namespace tovrin {

namespace fs = std::filesystem;

namespace {

// What has been done so far, to be undone in reverse.
struct Journal {
    std::vector<fs::path> madeFolders;                   // under the program folder
    std::vector<std::pair<fs::path, bool>> placedFiles;  // relative path, an old one was kept

    void Undo(const fs::path& programDir, const fs::path& backup) const {
        std::error_code ignored;
        for (auto it = placedFiles.rbegin(); it != placedFiles.rend(); ++it) {
            const fs::path target = programDir / it->first;
            if (it->second) {
                fs::rename(backup / it->first, target, ignored);
            } else {
                fs::remove(target, ignored);
            }
        }
        for (auto it = madeFolders.rbegin(); it != madeFolders.rend(); ++it) {
            fs::remove(*it, ignored);
        }
    }
};

[[noreturn]] void Fail(const fs::path& relative, const std::error_code& ec) {
    throw UpdateError("无法替换程序文件 " + relative.string() + "（" + ec.message() +
                      "），已恢复原来的文件。");
}

}  // namespace

void InstallStaged(const fs::path& staging, const fs::path& programDir, const fs::path& backup) {
    // Folders first, in order, so every file's folder exists before it moves.
    std::vector<fs::path> folders;
    std::vector<fs::path> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(staging, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::path relative = it->path().lexically_relative(staging);
        (it->is_directory(ec) ? folders : files).push_back(relative);
    }
    if (ec) {
        throw UpdateError("无法读取解压的升级文件（" + ec.message() + "），已放弃升级。");
    }
    std::sort(folders.begin(), folders.end());
    std::sort(files.begin(), files.end());

    Journal journal;
    try {
        for (const fs::path& folder : folders) {
            const fs::path target = programDir / folder;
            const fs::file_status status = fs::symlink_status(target, ec);
            if (fs::is_directory(status)) {
                continue;
            }
            if (fs::exists(status) || !fs::create_directory(target, ec)) {
                Fail(folder, ec ? ec : std::make_error_code(std::errc::not_a_directory));
            }
            journal.madeFolders.push_back(target);
        }
        for (const fs::path& file : files) {
            const fs::path target = programDir / file;
            const fs::file_status status = fs::symlink_status(target, ec);
            if (fs::is_directory(status)) {
                Fail(file, std::make_error_code(std::errc::is_a_directory));
            }
            const bool keepOld = fs::exists(status);
            if (keepOld) {
                fs::create_directories((backup / file).parent_path(), ec);
                fs::rename(target, backup / file, ec);
                if (ec) {
                    Fail(file, ec);
                }
            }
            fs::rename(staging / file, target, ec);
            if (ec) {
                if (keepOld) {
                    std::error_code ignored;
                    fs::rename(backup / file, target, ignored);
                }
                Fail(file, ec);
            }
            journal.placedFiles.emplace_back(file, keepOld);
        }
    } catch (const UpdateError&) {
        journal.Undo(programDir, backup);
        throw;
    }
}

}  // namespace tovrin
