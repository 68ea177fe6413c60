#pragma once

// The gallery's pictures: an ordered list of files with their thumbnails, stored sizes and the
// info text drawn over them. Thumbnails are made off the UI thread when a view first asks for
// them (so the visible ones come first), scaled while decoding, and kept in the freedesktop cache
// for the next time. A file that turns out not to decode leaves the list; a file that is no
// picture at all (a song) stays, shown as an icon.

#include <QAbstractListModel>
#include <QImage>
#include <QThreadPool>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "gallery/image_file.h"
#include "gallery/thumbnail_cache.h"

namespace tovrin {

class GalleryModel : public QAbstractListModel {
    Q_OBJECT
  public:
    enum Role { FileRole = Qt::UserRole + 1, InfoTextRole, StateRole };
    enum State { Loading, Ready, NotPicture };
    // A thumbnail fills the gallery's cell: it fits this many pixels a side.
    static constexpr int kThumbnailSide = 150;

    explicit GalleryModel(ThumbnailCache cache = ThumbnailCache(), QObject* parent = nullptr);
    // Waits for the thumbnails being made.
    ~GalleryModel() override;

    void Clear();
    // A new entry at its place in the article: after every entry of a place up to `place` and
    // before the others, so files given in any order stand in the order of their places. Its row.
    int Insert(const std::filesystem::path& file, std::size_t place);
    // A new entry at the end, after every entry with a place.
    void Append(const std::filesystem::path& file) { Insert(file, kLast); }
    // Every picture file directly in the folder (no sub-folders, no hidden files), in the order of
    // their names; how many were added.
    int FillFromFolder(const std::filesystem::path& folder);
    // Takes the rows out of the list, highest first; the files on disk stay.
    void Remove(std::vector<int> rows);

    int Count() const { return static_cast<int>(entries_.size()); }
    // The full path of a row; empty outside the list.
    std::filesystem::path FileName(int row) const;
    std::vector<std::filesystem::path> Files() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

  Q_SIGNALS:
    // A file's thumbnail has been made, or the file has left the list or shows as an icon.
    void settled(const QString& file);

  private:
    static constexpr std::size_t kLast = static_cast<std::size_t>(-1);

    struct Entry {
        std::size_t place;  // in the article; kLast for files not of an article
        std::uint64_t id;   // grows with every entry: among one place, the order they came in
        std::filesystem::path file;
        State state = Loading;
        bool requested = false;
        ImageInfo info;
        QImage thumbnail;
    };

    void Request(int row) const;
    void Deliver(std::size_t place, std::uint64_t id, ImageInfo info, QImage thumbnail);
    int RowOf(std::size_t place, std::uint64_t id) const;

    ThumbnailCache cache_;
    std::vector<Entry> entries_;  // ascending by place, then by id
    std::uint64_t nextId_ = 1;
    mutable int nextPriority_ = 0;    // later requests first: what the view shows now
    mutable QThreadPool thumbnails_;  // last: its tasks end before anything they use goes
};

// Whether the name's extension is one of the picture formats a folder load takes.
bool HasPictureExtension(const std::filesystem::path& file);

}  // namespace tovrin
