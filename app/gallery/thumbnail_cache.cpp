/*
 * Looks up and writes thumbnails named by the hex MD5 of the file's fully encoded file URI. Each
 * PNG carries that URI and the file's modification time in seconds as text keys. Find accepts an
 * entry only when both keys still match the file as it is now; Store writes a fresh entry into the
 * same place. An empty folder path turns both into no-ops.
 */
#include "thumbnail_cache.h"

#include <QCryptographicHash>
#include <QImageWriter>
#include <QUrl>

#include <sys/stat.h>

#include <cstdlib>

#include "platform/atomic_file.h"

namespace tovrin {

namespace {

QString UriOf(const std::filesystem::path& file) {
    return QUrl::fromLocalFile(QString::fromStdString(file.string())).toString(QUrl::FullyEncoded);
}

// Whole seconds as decimal text, the form the Thumb::MTime key holds. A file that cannot be
// stat'ed has none, so it is neither looked up nor stored.
std::optional<QString> ModificationTime(const std::filesystem::path& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return QString::number(static_cast<qint64>(status.st_mtime));
}

}  // namespace

ThumbnailCache::ThumbnailCache(std::filesystem::path folder) : folder_(std::move(folder)) {}

std::filesystem::path ThumbnailCache::DefaultFolder() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    std::filesystem::path base;
    // A relative XDG_CACHE_HOME is passed over for HOME's .cache; with neither set, the empty path
    // disables the cache.
    if (cache && *cache == '/') {
        base = cache;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = std::filesystem::path(home) / ".cache";
    } else {
        return {};
    }
    return base / "thumbnails" / "large";
}

std::filesystem::path ThumbnailCache::EntryOf(const std::filesystem::path& file) const {
    const QByteArray md5 =
        QCryptographicHash::hash(UriOf(file).toUtf8(), QCryptographicHash::Md5).toHex();
    // The same file path always gives the same name, so Store overwrites the entry that Find
    // reads.
    return folder_ / (md5.toStdString() + ".png");
}

std::optional<QImage> ThumbnailCache::Find(const std::filesystem::path& file) const {
    if (folder_.empty()) {
        return std::nullopt;
    }
    const auto mtime = ModificationTime(file);
    if (!mtime) {
        return std::nullopt;
    }
    // The keys hold colons, which the reader's own text parsing splits: the image's map keeps them.
    QImage thumbnail(QString::fromStdString(EntryOf(file).string()), "png");
    // A missing or unreadable entry fails, and so do keys that differ, e.g. after the picture was
    // edited and its mtime moved. Either way there is no thumbnail.
    if (thumbnail.isNull() || thumbnail.text(QStringLiteral("Thumb::URI")) != UriOf(file) ||
        thumbnail.text(QStringLiteral("Thumb::MTime")) != *mtime) {
        return std::nullopt;
    }
    return thumbnail;
}

void ThumbnailCache::Store(const std::filesystem::path& file, const QImage& thumbnail) const {
    const auto mtime = ModificationTime(file);
    if (folder_.empty() || !mtime || thumbnail.isNull()) {
        return;
    }
    std::error_code ec;
    // Errors land in ec and are not checked. Whether the folder exists shows only in whether the
    // pending file can be made.
    std::filesystem::create_directories(folder_, ec);
    // Owner-only access to the folder, 0700.
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all, ec);
    // Made beside its place and renamed: a reader never sees half a thumbnail. A cache that
    // cannot be written only means the next opening decodes again.
    Result<PendingFile> entry = PendingFile::Create(EntryOf(file));
    if (!entry.Ok()) {
        return;
    }
    QImage marked = thumbnail;
    marked.setText(QStringLiteral("Thumb::URI"), UriOf(file));
    marked.setText(QStringLiteral("Thumb::MTime"), *mtime);
    marked.setText(QStringLiteral("Software"), QStringLiteral("Tovrin"));
    QImageWriter writer(QString::fromStdString(entry->Path().string()), "png");
    // Only a fully written image gets its mode set and is committed; the commit's own result is
    // not looked at.
    if (writer.write(marked)) {
        ::chmod(entry->Path().c_str(), 0600);  // others' pictures stay private
        (void)entry->Commit();
    }
}

}  // namespace tovrin
