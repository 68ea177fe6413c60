/*
 * Writes a file through Qt's QSaveFile, which replaces the target only on commit; a failed open, a
 * short write or a failed commit throws FileWriteError naming the path.
 */
#include "atomic_file.h"

#include <QSaveFile>
#include <QString>

namespace tovrin {

void WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes) {
    QSaveFile file(QString::fromStdString(path.string()));
    const auto size = static_cast<qint64>(bytes.size());
    const bool ok =
        file.open(QIODevice::WriteOnly) && file.write(bytes.data(), size) == size && file.commit();
    if (!ok) {
        throw FileWriteError("Unable to write to " + path.string());
    }
}

}  // namespace tovrin
