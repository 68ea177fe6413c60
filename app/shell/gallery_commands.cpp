/*
 * Creates the gallery's named actions and keeps their enabled state in step with the gallery model
 * and the article command, then carries each action out against the shared Parts. An export copies
 * the picture list on the UI thread and hands the writing to the ExportRunner. It reports through
 * the runner's done callback, with an ExportSummary in a shared_ptr that the worker fills and the
 * callback reads. fromFolder_, set by a folder load and cleared by ShowingArticle, decides whether
 * a Word document goes beside the article or into the loaded folder.
 */
#include "gallery_commands.h"

#include <QStandardPaths>

#include <algorithm>
#include <memory>

#include "common/text_helpers.h"
#include "gallery/docx_export.h"
#include "gallery/picture_export.h"
#include "platform/atomic_file.h"
#include "shell/export_runner.h"
#include "shell/gallery_view.h"

namespace tovrin {

GalleryCommands::GalleryCommands(Parts parts, QWidget* window)
    : QObject(window), parts_(parts), window_(window), exports_(new ExportRunner(window)) {
    connect(exports_, &ExportRunner::ended, this, &GalleryCommands::exportEnded);
    // Every action is parented to the window, not to this object, and carries its object name so
    // it can be found by name.
    openFolder_ = AddAction("openPictureFolder", "打开图片文件所在文件夹",
                            &GalleryCommands::OpenPictureFolder);
    openArticle_ =
        AddAction("openSavedArticle", "打开本地文章", &GalleryCommands::OpenSavedArticle);
    exportPdf_ = AddAction("exportPdf", "当前图片合成PDF文件...", &GalleryCommands::ExportPdf);
    exportGif_ = AddAction("exportGif", "当前图片合成GIF文件...", &GalleryCommands::ExportGif);
    wordAscending_ = AddAction("exportWordAscending", "图片合成至Word文档(升序)",
                               &GalleryCommands::ExportWordAscending);
    wordDescending_ = AddAction("exportWordDescending", "图片合成至Word文档(降序)",
                                &GalleryCommands::ExportWordDescending);
    loadFolder_ = AddAction("loadPictureFolder", "从文件夹中调入图片...",
                            &GalleryCommands::LoadPictureFolder);
    remove_ =
        AddAction("removePictures", "删除选择的图片文件", &GalleryCommands::RemoveSelectedPictures);
    // Because the action is also added to the view, Del fires only while the view or one of its
    // children has focus.
    remove_->setShortcut(QKeySequence::Delete);
    remove_->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    parts_.view.addAction(remove_);
    // These need at least one picture. openArticle_ follows the article instead, and loadFolder_
    // is never disabled.
    pictureActions_ = {openFolder_,    exportPdf_,      exportGif_,
                       wordAscending_, wordDescending_, remove_};

    // The actions follow the pictures and the article at work.
    GalleryModel& gallery = parts_.gallery;
    // Row inserts, removals and a reset can each change Count(), so each one reruns UpdateActions.
    for (const auto signal : {&GalleryModel::rowsInserted, &GalleryModel::rowsRemoved}) {
        connect(&gallery, signal, this, &GalleryCommands::UpdateActions);
    }
    connect(&gallery, &GalleryModel::modelReset, this, &GalleryCommands::UpdateActions);
    // The start and finish of an article can change articleDir, which decides openArticle_.
    connect(&parts_.article, &ArticleCommand::started, this, &GalleryCommands::UpdateActions);
    connect(&parts_.article, &ArticleCommand::finished, this, &GalleryCommands::UpdateActions);
    // Set once now, so the actions are right before any signal has arrived.
    UpdateActions();
}

GalleryCommands::~GalleryCommands() {
    delete exports_;  // waits for an export still running
}

QAction* GalleryCommands::AddAction(const char* name, const char* caption,
                                    void (GalleryCommands::*slot)()) {
    auto* action = new QAction(QString::fromUtf8(caption), window_);
    action->setObjectName(QString::fromLatin1(name));
    connect(action, &QAction::triggered, this, slot);
    return action;
}

void GalleryCommands::UpdateActions() {
    const bool pictures = parts_.gallery.Count() > 0;
    for (QAction* action : pictureActions_) {
        action->setEnabled(pictures);
    }
    openArticle_->setEnabled(!parts_.article.State().articleDir.empty());
}

void GalleryCommands::FillMenu(QMenu& menu) {
    // Refreshed again as the menu opens, so the menu reflects the state at that moment.
    UpdateActions();
    menu.addActions({openFolder_, openArticle_});
    menu.addSeparator();
    menu.addActions({exportPdf_, exportGif_, wordAscending_, wordDescending_});
    menu.addSeparator();
    menu.addAction(loadFolder_);
    menu.addSeparator();
    menu.addAction(remove_);
}

void GalleryCommands::OpenPicture(int row) {
    const std::filesystem::path file = parts_.gallery.FileName(row);
    // An empty name opens nothing.
    if (!file.empty()) {
        // Control characters are trimmed from the file name only; the folder part is used as it
        // is.
        parts_.services.OpenFile(file.parent_path() /
                                 std::string(TrimControls(file.filename().string())));
    }
}

void GalleryCommands::OpenPictureFolder() {
    // The folder of the first picture, whatever is selected.
    const std::filesystem::path folder = parts_.gallery.FileName(0).parent_path();
    std::error_code ec;
    // The error_code overload of is_directory gives false for a missing or unreadable folder
    // instead of throwing.
    if (!folder.empty() && std::filesystem::is_directory(folder, ec)) {
        parts_.services.OpenFolder(folder);
    }
}

void GalleryCommands::OpenSavedArticle() {
    const ArticleState& state = parts_.article.State();
    if (!state.articleDir.empty()) {
        // For example, articleDir "/a" with articleFolder "Foo" opens "/a/Foo.html", after control
        // characters are trimmed from the name.
        parts_.services.OpenFile(state.articleDir /
                                 (std::string(TrimControls(state.articleFolder + ".html"))));
    }
}

void GalleryCommands::LoadPictureFolder() {
    const auto folder = parts_.dialogs.pickPictureFolder(window_);
    // A cancel leaves the gallery as it was.
    if (!folder) {
        return;
    }
    // The gallery is cleared and marked as loaded from a folder even when the folder yields no
    // pictures. Only a non-empty result selects the first thumbnail.
    parts_.gallery.Clear();
    fromFolder_ = true;
    if (parts_.gallery.FillFromFolder(*folder) > 0) {
        parts_.view.SelectOnly(0);
    }
}

void GalleryCommands::RemoveSelectedPictures() {
    // Highest first, so that every row collected stays valid; the files on disk stay.
    parts_.gallery.Remove(parts_.view.SelectedRows());
}

// Every picture in a Word document, saved where the user finds it again and never over another
// file, then opened with the desktop's word processor.
void GalleryCommands::ExportWord(bool descending) {
    GalleryModel& gallery = parts_.gallery;
    // Only one export can run at a time, so a second request while one is running is ignored, as
    // is a request on an empty gallery.
    if (gallery.Count() == 0 || exports_->IsRunning()) {
        return;
    }
    // Ascending keeps the gallery's order; descending uses a reversed copy.
    std::vector<std::filesystem::path> pictures = gallery.Files();
    if (descending) {
        std::reverse(pictures.begin(), pictures.end());
    }
    const ArticleState& state = parts_.article.State();
    const std::filesystem::path folder = gallery.FileName(0).parent_path();
    // For example, an article in "/d/x" with articleFolder "T" gives "/d/x/T.docx", and a loaded
    // folder "/p/cats" gives "/p/cats/cats.docx". Either one then goes through FreeFileName.
    std::filesystem::path target =
        FreeFileName(!fromFolder_ && !state.articleDir.empty()
                         ? state.articleDir / (state.articleFolder + ".docx")
                         : folder / (folder.filename().string() + ".docx"));
    // A folder that takes no file (no permission, read-only): asked before any work is done.
    if (!PendingFile::Create(target).Ok()) {
        parts_.desktop.ShowMessage(
            "无法在文件夹“" + target.parent_path().string() +
                "”中保存 Word 文档（该文件夹不可写入），请选择其他保存位置。",
            "注意", MessageIcon::Warning, MessageButtons::Ok);
        // The save dialog proposes the same file name in the user's Documents folder. A cancel
        // exports nothing, and the user's choice is used as it is.
        const auto chosen = parts_.dialogs.saveFile(
            window_, {QStringLiteral("Word 文档 (*.docx)"), QStringLiteral("docx"),
                      QString::fromStdString(target.filename().string()),
                      QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)});
        if (!chosen) {
            return;
        }
        target = *chosen;
    }
    // The summary keeps its default values unless the work succeeds.
    auto summary = std::make_shared<ExportSummary>();
    exports_->Start(
        QStringLiteral("正在生成Word文档..."),
        [pictures, target, summary](const ExportProgress& progress) {
            Result<ExportSummary> written =
                ExportPictures(ExportKind::Docx, pictures, target, progress);
            if (written.Ok()) {
                *summary = *written;
            }
            return written.GetStatus();
        },
        [this, target, summary](const Status& written) {
            Desktop& desktop = parts_.desktop;
            // On failure only the error is shown; nothing is opened.
            if (!written.Ok()) {
                desktop.ShowMessage(written.Error(), "注意", MessageIcon::Warning,
                                    MessageButtons::Ok);
                return;
            }
            // The opener reports success as soon as it starts: whether anything can show a Word
            // document is asked first.
            if (!parts_.services.HasApplicationFor(target) || !parts_.services.OpenFile(target)) {
                desktop.ShowMessage("创建word对象失败！\n\n文档已保存为：" + target.string(),
                                    "注意", MessageIcon::Warning, MessageButtons::Ok);
            }
            // These notes come after the document has been opened or its location reported.
            if (summary->stopped) {
                desktop.ShowMessage(*summary->stopped, "注意", MessageIcon::Warning,
                                    MessageButtons::Ok);
            }
            if (summary->skippedSounds > 0) {
                desktop.ShowMessage(summary->SkippedNote(), "提示", MessageIcon::Information,
                                    MessageButtons::Ok);
            }
        });
}

void GalleryCommands::ExportPdfOrGif(bool pdf) {
    if (parts_.gallery.Count() == 0 || exports_->IsRunning()) {
        return;
    }
    const ArticleState& state = parts_.article.State();
    // The dialog proposes the article's folder name inside the article's folder. The filter and
    // the default suffix follow pdf.
    const auto target = parts_.dialogs.saveFile(
        window_, {pdf ? QStringLiteral("PDF Files (*.PDF)") : QStringLiteral("GIF Files (*.GIF)"),
                  pdf ? QStringLiteral("PDF") : QStringLiteral("GIF"),
                  QString::fromStdString(state.articleFolder),
                  QString::fromStdString(state.articleDir.string())});
    if (!target) {
        return;
    }
    auto summary = std::make_shared<ExportSummary>();
    exports_->Start(
        pdf ? QStringLiteral("正在合成PDF文件...") : QStringLiteral("正在合成GIF文件..."),
        [files = parts_.gallery.Files(), file = *target, pdf,
         summary](const ExportProgress& progress) {
            Result<ExportSummary> written =
                ExportPictures(pdf ? ExportKind::Pdf : ExportKind::Gif, files, file, progress);
            if (written.Ok()) {
                *summary = *written;
            }
            return written.GetStatus();
        },
        [this, file = *target, pdf, summary](const Status& written) {
            if (!written.Ok()) {
                // A failed PDF or GIF goes to ReportError, while the Word export shows its error
                // as a warning message.
                ReportError(parts_.desktop, written.Error());
                return;
            }
            // The question as it always reads; a note under it when sound files were left out.
            const std::string question =
                std::string(pdf ? "合成PDF文件完毕，您是否打开该文件？\n\n"
                                : "合成GIF文件完毕，您是否打开该文件？\n\n") +
                summary->SkippedNote();
            // Only Yes opens the file.
            if (parts_.desktop.ShowMessage(question, "提示", MessageIcon::Question,
                                           MessageButtons::YesNo) == Answer::Yes) {
                parts_.services.OpenFile(file);
            }
        });
}

}  // namespace tovrin
