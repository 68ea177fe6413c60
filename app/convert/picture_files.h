#pragma once

// The pictures of a conversion by their bytes: a file whose bytes were met before stands for the
// first of them (an account's banner and QR code close each of its articles), so that a book
// holds each picture once.

#include <cstdint>
#include <filesystem>
#include <map>
#include <vector>

namespace tovrin {

class PictureFiles {
  public:
    // The number of the file's bytes, from 0: that of an earlier file of the same bytes, or the
    // next one; -1 when the file is not there.
    int Number(const std::filesystem::path& file);
    // The first file of the number's bytes.
    const std::filesystem::path& File(int number) const {
        return files_.at(static_cast<std::size_t>(number));
    }
    int Count() const { return static_cast<int>(files_.size()); }

  private:
    std::vector<std::filesystem::path> files_;
    std::multimap<std::uintmax_t, int> bySize_;
    std::map<std::filesystem::path, int> known_;
};

}  // namespace tovrin
