#include "shell/folder_picker.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>

#include "support/gui_application.h"
#include "support/test_files.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;

// Answers the next folder dialog the moment it has been shown: goes into the folder `chosen` and
// accepts it there, as a user does, or cancels. Nothing depends on when the dialog shows or on
// what its folder view has loaded.
class FolderDialogAnswer : public QObject {
  public:
    FolderDialogAnswer(bool accept, QString chosen = {})
        : accept_(accept), chosen_(std::move(chosen)) {
        qApp->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* dialog = qobject_cast<QFileDialog*>(watched);
        if (dialog && event->type() == QEvent::Show) {
            qApp->removeEventFilter(this);
            // Posted, so that the dialog's own loop runs it.
            QTimer::singleShot(0, dialog, [dialog, accept = accept_, chosen = chosen_] {
                if (!accept) {
                    dialog->reject();
                    return;
                }
                dialog->setDirectory(chosen);
                auto* box = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                ASSERT_NE(box, nullptr) << "the dialog has a path box";
                box->clear();
                static_cast<QDialog*>(dialog)->done(QDialog::Accepted);  // public there
            });
        }
        return false;
    }

  private:
    bool accept_;
    QString chosen_;
};

TEST(PickFolder, GivesTheChosenFolderAndNothingOnACancel) {
    test::EnsureGuiApplication();
    const test::TempFolder folders;
    fs::create_directories(folders / "chosen");
    for (const std::string& preset : {folders.Path().string(), (folders / "gone").string()}) {
        FolderDialogAnswer cancel(false);
        EXPECT_EQ(PickFolder(nullptr, "请选择下载路径", preset, false, true), std::nullopt);
    }
    FolderDialogAnswer choose(true, QString::fromStdString((folders / "chosen").string()));
    EXPECT_EQ(PickFolder(nullptr, "请选择图片所在路径", folders.Path().string(), true, false),
              folders / "chosen");
}

}  // namespace
}  // namespace tovrin
