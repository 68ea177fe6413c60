/*
 * Writes files on POSIX so that a reader sees either the old content or the new: bytes go to a
 * sibling created with O_EXCL under a unique name, are synced with fsync, then renamed over the
 * target. WriteFileAtomically does all of this in one call; PendingFile leaves the writing to its
 * caller, only syncs and renames in Commit, and its destructor unlinks a temporary that was never
 * committed. TemporaryPrefix ties every temporary to the target's file name through a hash, which
 * is how RemoveStaleTemporaries finds what a killed writer left.
 */
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

namespace tovrin {

namespace {

// Loops because write may store fewer bytes than asked; EINTR retries, while any other error
// returns false with part of the data possibly written.
bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// A new file with a name of its own beside `path`; -1 when none can be made.
int CreateTemporary(const std::filesystem::path& path, std::string& name) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device seed;
    std::mt19937 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = (path.parent_path() / TemporaryPrefix(path)).string();
        for (int i = 0; i < 6; ++i) {
            // Six characters from these 36 follow the prefix; sizeof counts the terminating NUL,
            // hence the minus one.
            name += kLetters[random() % (sizeof kLetters - 1)];
        }
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // O_EXCL makes the create fail instead of reusing an existing file; only a name clash
        // (EEXIST) tries a new name, any other error returns -1 at once, and 100 clashes in a row
        // also give -1.
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

}  // namespace

std::string TemporaryPrefix(const std::filesystem::path& path) {
    // The hash covers only the file name, so the prefix is ".tovrin-", eight hex digits and "-",
    // 17 characters, whatever the name's length.
    std::uint32_t hash = 2166136261u;  // FNV-1a
    for (const char c : path.filename().string()) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    }
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, ".tovrin-%08x-", hash);
    return prefix;
}

std::string WriteFailure(const std::filesystem::path& path) {
    return "无法写入 " + path.string();
}

Status WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes) {
    std::string temporary;
    const int fd = CreateTemporary(path, temporary);
    if (fd < 0) {
        return Status::Failed(WriteFailure(path));
    }
    struct stat existing {};
    bool ok = WriteAll(fd, bytes);
    // An existing target's permission bits are copied onto the temporary before the rename; a new
    // target keeps the mode open gave it, 0666 less the umask.
    if (ok && ::stat(path.c_str(), &existing) == 0) {
        ok = ::fchmod(fd, existing.st_mode & 07777) == 0;
    }
    ok = ok && ::fsync(fd) == 0;
    // close runs even after an earlier failure, so the descriptor is released on every path.
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
        return Status::Failed(WriteFailure(path));
    }
    return {};
}

Result<PendingFile> PendingFile::Create(std::filesystem::path target) {
    std::string name;
    const int fd = CreateTemporary(target, name);
    if (fd < 0) {
        return Status::Failed(WriteFailure(target));
    }
    ::close(fd);
    return PendingFile(std::move(target), name);
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      committed_(other.committed_) {
    other.committed_ = true;  // the moved-from object removes nothing
}

PendingFile::~PendingFile() {
    if (!committed_) {
        ::unlink(temporary_.c_str());
    }
}

Status PendingFile::Commit() {
    // The file is reopened only to sync what the writer put in it; a failed open or sync skips the
    // rename and leaves the temporary for the destructor to remove.
    const int fd = ::open(temporary_.c_str(), O_RDONLY | O_CLOEXEC);
    bool ok = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0) {
        ok = ::close(fd) == 0 && ok;
    }
    ok = ok && ::rename(temporary_.c_str(), target_.c_str()) == 0;
    if (!ok) {
        return Status::Failed(WriteFailure(target_));
    }
    committed_ = true;
    return {};
}

void RemoveStaleTemporaries(const std::filesystem::path& path) {
    const std::string prefix = TemporaryPrefix(path);
    std::error_code ec;
    const std::filesystem::path folder =
        path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        // The temporary file itself, or a scratch file a writer named after it ("<name>.media").
        const std::size_t end = prefix.size() + 6;
        if (name.starts_with(prefix) && name.size() >= end &&
            (name.size() == end || name[end] == '.')) {
            // remove_all also clears a folder of that name; errors, like a listing that fails, are
            // absorbed by ec and end or skip the loop.
            std::filesystem::remove_all(entry.path(), ec);
        }
    }
}

}  // namespace tovrin
