/*
 * Numbers pictures by their content: files are grouped by size, bytes are compared only within a
 * group, and each path's answer is kept, including -1 for a path that is no regular file, cannot
 * be sized or is empty.
 */
#include "picture_files.h"

#include "platform/file_bytes.h"

namespace tovrin {

int PictureFiles::Number(const std::filesystem::path& file) {
    if (const auto known = known_.find(file); known != known_.end()) {
        return known->second;
    }
    std::error_code ec;
    const std::uintmax_t size =
        std::filesystem::is_regular_file(file, ec) ? std::filesystem::file_size(file, ec) : 0;
    int number = -1;
    if (!ec && size > 0) {
        // A file matching none of its size group takes the next number, which is its index in
        // files_.
        for (auto [it, end] = bySize_.equal_range(size); it != end && number < 0; ++it) {
            if (SameFileBytes(files_[static_cast<std::size_t>(it->second)], file)) {
                number = it->second;
            }
        }
        if (number < 0) {
            number = static_cast<int>(files_.size());
            files_.push_back(file);
            bySize_.emplace(size, number);
        }
    }
    known_.emplace(file, number);
    return number;
}

}  // namespace tovrin
