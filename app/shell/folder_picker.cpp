#include "folder_picker.h"

#include <QFileDialog>

#include <filesystem>

namespace tovrin {

bool PickFolder(QWidget* parent, const std::string& title, std::string& path, bool editBox,
                bool newFolderButton) {
    std::error_code ec;
    if (!std::filesystem::is_directory(path, ec)) {
        path.clear();
    }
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
        return false;
    }
    path = dialog.selectedFiles().front().toStdString();
    return true;
}

}  // namespace tovrin
