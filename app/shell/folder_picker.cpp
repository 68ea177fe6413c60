#include "folder_picker.h"

#include <QFileDialog>

#include <filesystem>

namespace tovrin {

std::optional<std::filesystem::path> PickFolder(QWidget* parent, const std::string& title,
                                                const std::string& preset, bool editBox,
                                                bool newFolderButton) {
    std::error_code ec;
    const std::string path = std::filesystem::is_directory(preset, ec) ? preset : std::string();
    QFileDialog dialog(parent, QString::fromStdString(title), QString::fromStdString(path));
    dialog.setFileMode(QFileDialog::Directory);
    // Qt's own dialog on every platform: it always has a box where a path can be typed, so
    // `editBox` asks for nothing more; without the new-folder button the dialog is read-only.
    (void)editBox;
    QFileDialog::Options options = QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog;
    if (!newFolderButton) {
        options |= QFileDialog::ReadOnly;
    }
    dialog.setOptions(options);
    if (!path.empty()) {
        dialog.selectFile(QString::fromStdString(path));
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().front().toStdString();
}

}  // namespace tovrin
