#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace tovrin {

// What a write the system refused says: "无法写入 <path>".
std::string WriteFailure(const std::filesystem::path& path);

// Replaces the file's content with `bytes`: written to a hidden temporary file beside it
// (".tovrin-<hash of the name>-XXXXXX"), flushed to the disk, then renamed over it, so the file
// is never seen half-written, also after a crash. An existing file keeps its permissions. A
// failure (WriteFailure) leaves the file as it was.
Status WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes);

// A file being made under a temporary name beside its target, put in place only when complete:
// a failure or a cancellation on the way leaves no partial file and the old target untouched.
class PendingFile {
  public:
    // Makes the temporary file beside the target; WriteFailure when none can be made.
    static Result<PendingFile> Create(std::filesystem::path target);
    // Removes the temporary file unless it was committed.
    ~PendingFile();
    PendingFile(PendingFile&& other) noexcept;
    PendingFile& operator=(PendingFile&&) = delete;

    // Where to write (an empty file, made for the writer).
    const std::filesystem::path& Path() const { return temporary_; }
    // Flushes it to the disk and renames it over the target; WriteFailure when it cannot.
    Status Commit();

  private:
    PendingFile(std::filesystem::path target, std::filesystem::path temporary)
        : target_(std::move(target)), temporary_(std::move(temporary)) {}

    std::filesystem::path target_;
    std::filesystem::path temporary_;
    bool committed_ = false;
};

// The start of the names of `path`'s temporary files: ".tovrin-<hash of its name>-", short and
// hidden whatever the length of the name they stand in for.
std::string TemporaryPrefix(const std::filesystem::path& path);

// Removes the temporary files a writer of `path` left when it was killed mid-write (with scratch
// files named after them, "<temporary>.<suffix>"). Call it only
// while no other writer of the file can be at work: under the file's lock, or before an export
// the user started (one at a time).
void RemoveStaleTemporaries(const std::filesystem::path& path);

}  // namespace tovrin
