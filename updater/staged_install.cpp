#include "staged_install.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "common/text_helpers.h"
#include "platform/atomic_file.h"
#include "platform/file_bytes.h"
#include "updater/update_archive.h"
#include "updater/update_error.h"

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

// The backup folder's name ("folder\t<name>"), then one line per folder ("dir\t<path>", made
// unless it exists) and file ("old\t<path>" when it replaces one, "new\t<path>" when it does
// not), paths relative to the program folder; entry names were checked to hold no control
// characters. Flushed to the disk before any move.
void WriteJournal(const fs::path& backup, const std::vector<fs::path>& folders,
                  const std::vector<fs::path>& files, const fs::path& programDir) {
    std::string text = "folder\t" + backup.filename().string() + "\n";
    std::error_code ec;
    for (const fs::path& folder : folders) {
        if (!fs::is_directory(fs::symlink_status(programDir / folder, ec))) {
            text += "dir\t" + folder.string() + "\n";
        }
    }
    for (const fs::path& file : files) {
        text += (fs::exists(fs::symlink_status(programDir / file, ec)) ? "old\t" : "new\t") +
                file.string() + "\n";
    }
    if (const Status written = WriteFileAtomically(backup / kJournalName, text); !written.Ok()) {
        throw UpdateError("无法记录升级步骤（" + written.Error() + "），已放弃升级。");
    }
}

struct JournalLine {
    std::string kind;
    fs::path relative;
};

// The journal's moves, when it is one this updater wrote for `backup`: headed by that folder's
// name, every path a plain relative one inside the program folder and outside the updater's
// working folders.
// None otherwise: a journal that is not ours is never replayed.
std::optional<std::vector<JournalLine>> ReadJournal(const fs::path& backup,
                                                    const std::string& journal) {
    std::vector<JournalLine> lines;
    bool headed = false;
    for (const std::string& line : SplitIntoList(journal, "\n")) {
        if (line.empty()) {
            continue;
        }
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos) {
            return std::nullopt;
        }
        const std::string kind = line.substr(0, tab);
        const std::string path = line.substr(tab + 1);
        if (!headed) {
            if (kind != "folder" || path != backup.filename().string()) {
                return std::nullopt;
            }
            headed = true;
            continue;
        }
        // The version record is moved as any file; the working folders never are.
        if ((kind != "dir" && kind != "old" && kind != "new") || !IsSafeEntryName(path) ||
            LowerAscii(path).starts_with(kWorkPrefix)) {
            return std::nullopt;
        }
        lines.push_back({kind, path});
    }
    if (!headed) {
        return std::nullopt;
    }
    return lines;
}

// Undoes what the journal lists, whichever moves had happened: an old file in the backup goes
// back over the new one, a file that did not exist before goes, folders it made go when empty.
void RollBack(const fs::path& programDir, const fs::path& backup,
              const std::vector<JournalLine>& journal) {
    std::vector<fs::path> madeFolders;
    std::error_code ignored;
    for (const auto& [kind, relative] : journal) {
        if (kind == "dir") {
            madeFolders.push_back(programDir / relative);
        } else if (kind == "old") {
            if (fs::exists(fs::symlink_status(backup / relative, ignored))) {
                fs::rename(backup / relative, programDir / relative, ignored);
            }
        } else if (kind == "new") {
            fs::remove(programDir / relative, ignored);
        }
    }
    for (auto it = madeFolders.rbegin(); it != madeFolders.rend(); ++it) {
        fs::remove(*it, ignored);  // only when empty
    }
}

[[noreturn]] void Fail(const fs::path& relative, const std::error_code& ec) {
    throw UpdateError("无法替换程序文件 " + relative.string() + "（" + ec.message() +
                      "），已恢复原来的文件。");
}

// Whether the owner can run the file: the program and the updater must be able to start after
// the update.
bool IsRunnableFile(const fs::path& file) {
    std::error_code ec;
    const fs::file_status status = fs::status(file, ec);
    return !ec && fs::is_regular_file(status) &&
           (status.permissions() & fs::perms::owner_exec) != fs::perms::none;
}

}  // namespace

bool IsUpdaterOwnName(std::string_view name) {
    return LowerAscii(name).starts_with(kWorkPrefix) ||
           EqualsIgnoreCase(name, kInstalledVersionFile);
}

void InstallStaged(const fs::path& staging, const fs::path& programDir, const fs::path& backup,
                   const std::vector<std::string>& executables) {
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

    WriteJournal(backup, folders, files, programDir);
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
                // An archive made where files carry no modes must not leave a program that
                // cannot start.
                fs::permissions(staging / file, fs::status(target, ec).permissions(), ec);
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
        for (const std::string& name : executables) {
            if (!IsRunnableFile(programDir / name)) {
                throw UpdateError("升级后的 " + name +
                                  " 无法运行（不是可执行文件），已恢复原来的文件。");
            }
        }
    } catch (const UpdateError&) {
        journal.Undo(programDir, backup);
        fs::remove(backup / kJournalName, ec);
        throw;
    }
    // Every file is in: from here on nothing is put back.
    fs::remove(backup / kJournalName, ec);
}

int RecoverInterruptedInstalls(const fs::path& programDir) {
    int recovered = 0;
    std::vector<fs::path> leftovers;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(programDir, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(kStagingPrefix) || name.starts_with(kBackupPrefix)) {
            leftovers.push_back(entry.path());
        }
    }
    for (const fs::path& folder : leftovers) {
        // Only a folder of its own: never through a link to somewhere else.
        if (!folder.filename().string().starts_with(kBackupPrefix) ||
            !fs::is_directory(fs::symlink_status(folder, ec))) {
            continue;
        }
        if (const auto text = ReadFileBytes(folder / kJournalName, 1 << 20)) {
            if (const auto journal = ReadJournal(folder, *text)) {
                RollBack(programDir, folder, *journal);
                ++recovered;
            }
        }
    }
    for (const fs::path& folder : leftovers) {
        fs::remove_all(folder, ec);
    }
    return recovered;
}

}  // namespace tovrin
