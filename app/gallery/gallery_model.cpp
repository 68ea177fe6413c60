/*
 * Holds the gallery's files as a vector of entries kept sorted by place, then id, and serves them
 * to Qt views through rowCount and data. A view asking for a row's decoration or state calls
 * Request. Request queues a pool task that probes the file, takes its thumbnail from the cache or
 * decodes and stores one, and posts the result back to the model's thread. Deliver then finds the
 * entry again by place and id, since rows may have moved or gone meanwhile. It either fills the
 * entry in or drops it, and emits settled in both cases.
 */
#include "gallery_model.h"
#include "common/text_helpers.h"

#include <QMetaObject>

#include <algorithm>
#include <array>

namespace tovrin {

namespace {

// Lower-cased so that "PHOTO.JPG" matches the list as ".jpg"; a name with no extension gives an
// empty string, which matches nothing.
std::string LowerExtension(const std::filesystem::path& file) {
    return LowerAscii(file.extension().string());
}

}  // namespace

// Only the name is compared, never the content: "a.tar.gz" is judged by ".gz", and a name without
// a dot is refused.
bool HasPictureExtension(const std::filesystem::path& file) {
    static constexpr std::array<std::string_view, 7> kExtensions = {
        ".jpg", ".jpeg", ".png", ".gif", ".webp", ".bmp", ".other"};
    const std::string extension = LowerExtension(file);
    return std::find(kExtensions.begin(), kExtensions.end(), extension) != kExtensions.end();
}

GalleryModel::GalleryModel(ThumbnailCache cache, QObject* parent)
    : QAbstractListModel(parent), cache_(std::move(cache)) {}

// Clearing drops the tasks not yet started, so waitForDone waits only for the running ones before
// the members they use are destroyed.
GalleryModel::~GalleryModel() {
    thumbnails_.clear();
    thumbnails_.waitForDone();
}

void GalleryModel::Clear() {
    thumbnails_.clear();  // nothing waiting is needed any more; running tasks report to no row
    // Ids keep growing across a clear, so a late Deliver for an old entry finds no row in the new
    // list.
    beginResetModel();
    entries_.clear();
    endResetModel();
}

int GalleryModel::Insert(const std::filesystem::path& file, std::size_t place) {
    // upper_bound puts the entry after every one with the same place: with places 2, 5, 5, 9, a
    // new place-5 entry lands at row 3, and its fresh id keeps the list ordered by place, then id.
    const auto at = std::upper_bound(
        entries_.begin(), entries_.end(), place,
        [](std::size_t wanted, const Entry& entry) { return wanted < entry.place; });
    const int row = static_cast<int>(at - entries_.begin());
    beginInsertRows({}, row, row);
    entries_.insert(at, {place, nextId_++, file});
    endInsertRows();
    return row;
}

int GalleryModel::FillFromFolder(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    // With the error-code overload, a folder that cannot be opened yields no entries, and the call
    // returns 0 with no change to the list.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        // is_regular_file follows links, so a link to a picture counts; names starting with a dot
        // are passed over as hidden.
        if (entry.is_regular_file(ec) && !name.starts_with('.') &&
            HasPictureExtension(entry.path())) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        return 0;
    }
    const int first = Count();
    // One insertion notice covers the whole batch; every new entry gets kLast and a larger id, so
    // pushing at the end keeps the order.
    beginInsertRows({}, first, first + static_cast<int>(files.size()) - 1);
    for (auto& file : files) {
        entries_.push_back({kLast, nextId_++, std::move(file)});
    }
    endInsertRows();
    return static_cast<int>(files.size());
}

void GalleryModel::Remove(std::vector<int> rows) {
    // Sorted descending and without duplicates, so each erase leaves the rows still to go in
    // place: {2, 5, 2} removes 5, then 2. Rows outside the list are skipped.
    std::sort(rows.begin(), rows.end(), std::greater<>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (const int row : rows) {
        if (row >= 0 && row < Count()) {
            beginRemoveRows({}, row, row);
            entries_.erase(entries_.begin() + row);
            endRemoveRows();
        }
    }
}

std::filesystem::path GalleryModel::FileName(int row) const {
    return row >= 0 && row < Count() ? entries_[static_cast<std::size_t>(row)].file
                                     : std::filesystem::path();
}

std::vector<std::filesystem::path> GalleryModel::Files() const {
    std::vector<std::filesystem::path> files;
    files.reserve(entries_.size());
    for (const auto& entry : entries_) {
        files.push_back(entry.file);
    }
    return files;
}

int GalleryModel::rowCount(const QModelIndex& parent) const {
    // A flat list: only the invalid root has children.
    return parent.isValid() ? 0 : Count();
}

QVariant GalleryModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= Count()) {
        return {};
    }
    const Entry& entry = entries_[static_cast<std::size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
            return QString::fromStdString(entry.file.filename().string());
        case Qt::ToolTipRole:
        case FileRole:
            return QString::fromStdString(entry.file.string());
        case Qt::DecorationRole:
            // Asking for the picture is what starts its thumbnail, so rows never shown are never
            // decoded.
            Request(index.row());
            return entry.thumbnail;
        case InfoTextRole:
            // Empty while loading and for files that are no picture.
            return entry.state == Ready ? QString::fromStdString(InfoText(entry.info)) : QString();
        case StateRole:
            Request(index.row());
            return static_cast<int>(entry.state);
        default:
            return {};
    }
}

void GalleryModel::Request(int row) const {
    const Entry& entry = entries_[static_cast<std::size_t>(row)];
    // Each entry is queued at most once, even when views ask again before its result arrives.
    if (entry.requested) {
        return;
    }
    // data() is const, so the flag is set through a cast and the model is captured as non-const
    // for Deliver.
    const_cast<Entry&>(entry).requested = true;
    auto* self = const_cast<GalleryModel*>(this);
    // Only copies go to the task; it reports to the model, which outlives it (see ~GalleryModel).
    thumbnails_.start(
        [self, place = entry.place, id = entry.id, file = entry.file, cache = cache_] {
            ImageInfo info = ProbeImage(file);
            QImage thumbnail;
            if (info.format != ImageFormat::NotImage) {
                if (auto cached = cache.Find(file)) {
                    thumbnail = std::move(*cached);
                } else {
                    // Decoded within the cache's square and stored there; the cut to
                    // kThumbnailSide below applies to cached and fresh thumbnails alike, so 300 x
                    // 200 becomes 150 x 100.
                    thumbnail =
                        DecodeImage(file, QSize(ThumbnailCache::kSize, ThumbnailCache::kSize));
                    cache.Store(file, thumbnail);
                }
                if (thumbnail.width() > kThumbnailSide || thumbnail.height() > kThumbnailSide) {
                    thumbnail = thumbnail.scaled(kThumbnailSide, kThumbnailSide,
                                                 Qt::KeepAspectRatio, Qt::SmoothTransformation);
                }
            }
            // Posted to the model's thread with place and id rather than the row, since rows may
            // shift before it runs.
            QMetaObject::invokeMethod(self, [self, place, id, info, thumbnail] {
                self->Deliver(place, id, info, thumbnail);
            });
        },
        ++nextPriority_);
}

int GalleryModel::RowOf(std::size_t place, std::uint64_t id) const {
    // A binary search over the (place, id) order the list keeps; the id check tells a removed
    // entry from its neighbour and gives -1.
    const auto it =
        std::lower_bound(entries_.begin(), entries_.end(), std::pair(place, id),
                         [](const Entry& entry, std::pair<std::size_t, std::uint64_t> wanted) {
                             return std::pair(entry.place, entry.id) < wanted;
                         });
    return it != entries_.end() && it->id == id ? static_cast<int>(it - entries_.begin()) : -1;
}

void GalleryModel::Deliver(std::size_t place, std::uint64_t id, ImageInfo info, QImage thumbnail) {
    const int row = RowOf(place, id);
    if (row < 0) {
        return;  // removed or cleared meanwhile
    }
    Entry& entry = entries_[static_cast<std::size_t>(row)];
    // Copied before the entry may be erased, for the signal at the end.
    const QString file = QString::fromStdString(entry.file.string());
    // A file Qt cannot read keeps its row only when its extension is not a picture one, as with a
    // song; an unreadable ".png" has a null thumbnail and is removed.
    const bool notPicture =
        info.format == ImageFormat::NotImage && !HasPictureExtension(entry.file);
    if (!notPicture && thumbnail.isNull()) {
        // A picture that does not decode leaves the gallery.
        beginRemoveRows({}, row, row);
        entries_.erase(entries_.begin() + row);
        endRemoveRows();
    } else {
        entry.state = notPicture ? NotPicture : Ready;
        entry.info = info;
        entry.thumbnail = std::move(thumbnail);
        Q_EMIT dataChanged(index(row), index(row));
    }
    Q_EMIT settled(file);
}

}  // namespace tovrin
