/*
 * Supplies Qt-based defaults for the Dialogs hooks: a message box, a save dialog and a folder
 * picker. WithSystemDialogs returns a copy in which only the hooks left empty are filled, so hooks
 * a caller already set, such as a recorder, stay in place. The helpers block in exec until the
 * user answers.
 */
#include "dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

#include "shell/folder_picker.h"

namespace tovrin {

namespace {

QString FromUtf8(std::string_view text) {
    // The text need not end in a null, so its length is passed explicitly.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The shared save dialog: no question before an existing file is replaced, as the exports' own
// dialog never asked one.
std::optional<std::filesystem::path> AskSaveFile(QWidget* parent,
                                                 const Dialogs::SaveRequest& request) {
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(request.filter);
    dialog.setDefaultSuffix(request.defaultSuffix);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    // With no folder given, the dialog keeps its own default directory.
    if (!request.folder.isEmpty()) {
        dialog.setDirectory(request.folder);
    }
    dialog.selectFile(request.proposedName);
    // A cancelled dialog and an accepted one with nothing selected both give nullopt.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().front().toStdString();
}

Answer AskWithDialog(QWidget* parent, std::string_view text, std::string_view caption,
                     MessageIcon icon, MessageButtons buttons) {
    QMessageBox box(parent);
    box.setWindowTitle(FromUtf8(caption));
    box.setText(FromUtf8(text));
    // Kept on top so the question cannot fall behind the window or the always-on-top busy overlay.
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    switch (icon) {
        case MessageIcon::Information:
            box.setIcon(QMessageBox::Information);
            break;
        case MessageIcon::Warning:
            box.setIcon(QMessageBox::Warning);
            break;
        case MessageIcon::Question:
            box.setIcon(QMessageBox::Question);
            break;
        // Error maps to Critical; None leaves the box without an icon.
        case MessageIcon::Error:
            box.setIcon(QMessageBox::Critical);
            break;
        case MessageIcon::None:
            break;
    }
    switch (buttons) {
        case MessageButtons::Ok:
            box.setStandardButtons(QMessageBox::Ok);
            break;
        case MessageButtons::OkCancel:
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            break;
        case MessageButtons::YesNo:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            break;
    }
    // exec returns the standard button that closed the box; any result other than Ok, Yes or No
    // counts as Cancel.
    switch (box.exec()) {
        case QMessageBox::Ok:
            return Answer::Ok;
        case QMessageBox::Yes:
            return Answer::Yes;
        case QMessageBox::No:
            return Answer::No;
        default:
            return Answer::Cancel;
    }
}

}  // namespace

Dialogs Dialogs::WithSystemDialogs() const {
    // A copy: the caller's own Dialogs is left unchanged.
    Dialogs dialogs = *this;
    if (!dialogs.message) {
        dialogs.message = &AskWithDialog;
    }
    if (!dialogs.saveFile) {
        dialogs.saveFile = &AskSaveFile;
    }
    if (!dialogs.pickPictureFolder) {
        dialogs.pickPictureFolder = [](QWidget* parent) {
            // The picker's title stays in its original language here.
            return PickFolder(parent, "请选择图片所在路径", "", true, false);  // no preset folder
        };
    }
    return dialogs;
}

}  // namespace tovrin
