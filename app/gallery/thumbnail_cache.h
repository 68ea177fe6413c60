#pragma once

// The freedesktop thumbnail cache ($XDG_CACHE_HOME/thumbnails/large): PNG files named after the
// MD5 of the picture's URI, holding the URI and the picture's modification time, so that a folder
// opened again shows at once and file managers share what we make. The "large" size, since the
// gallery's cells are larger than the "normal" 128 pixels.

#include <QImage>

#include <filesystem>
#include <optional>

namespace tovrin {

class ThumbnailCache {
  public:
    // Thumbnails of the "large" size fit 256 × 256.
    static constexpr int kSize = 256;

    explicit ThumbnailCache(std::filesystem::path folder = DefaultFolder());

    // $XDG_CACHE_HOME/thumbnails/large, ~/.cache by default.
    static std::filesystem::path DefaultFolder();

    // The cached thumbnail of the file, when one was made for it as it is now (same URI, same
    // modification time).
    std::optional<QImage> Find(const std::filesystem::path& file) const;
    // Keeps the thumbnail for the file; nothing happens when the cache cannot be written.
    void Store(const std::filesystem::path& file, const QImage& thumbnail) const;

    // Where the thumbnail of a file is kept.
    std::filesystem::path EntryOf(const std::filesystem::path& file) const;

  private:
    std::filesystem::path folder_;
};

}  // namespace tovrin
