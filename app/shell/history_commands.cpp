/*
 * Creates the history list's context-menu actions and runs them on the rows selected in its view,
 * reading each row's folder and link cells from parts_.history. Each time the menu opens, FillMenu
 * recomputes which actions are enabled from the current rows. A conversion runs through the
 * ExportRunner, one at a time. When it ends, it opens the single written file or shows the written
 * files' folder.
 */
#include "history_commands.h"

#include <QItemSelectionModel>

#include <algorithm>
#include <memory>

#include "common/text_helpers.h"
#include "gallery/docx_export.h"
#include "shell/export_runner.h"
#include "shell/list_views.h"

namespace tovrin {

namespace {

// An empty string counts as no folder; the error_code overload gives false instead of throwing.
bool IsFolder(const std::string& folder) {
    std::error_code ec;
    return !folder.empty() && std::filesystem::is_directory(folder, ec);
}

}  // namespace

HistoryCommands::HistoryCommands(Parts parts, QWidget* window)
    : QObject(window),
      parts_(std::move(parts)),
      window_(window),
      runner_(new ExportRunner(window)) {
    connect(runner_, &ExportRunner::ended, this, &HistoryCommands::convertEnded);
    // The three conversions are enabled and disabled together.
    convertActions_ = {
        AddAction("convertMarkdown", "转换为 Markdown",
                  [this] { Convert(ConvertFormat::Markdown); }),
        AddAction("convertEpub", "转换为 EPUB 电子书", [this] { Convert(ConvertFormat::Epub); }),
        AddAction("convertPdf", "转换为 PDF", [this] { Convert(ConvertFormat::Pdf); }),
    };
    openFolder_ = AddAction("openArticleFolder", "打开文章所在文件夹", [this] { OpenFolder(); });
    addressActions_ = {
        AddAction("copyArticleAddress", "复制文章网址", [this] { CopyAddresses(); }),
        AddAction("openOriginalArticle", "打开原文", [this] { OpenOriginals(); }),
        AddAction("saveArticleAgain", "重新下载", [this] { SaveAgain(); }),
    };
}

HistoryCommands::~HistoryCommands() {
    delete runner_;  // waits for a conversion still running
}

bool HistoryCommands::IsConverting() const {
    return runner_->IsRunning();
}

QAction* HistoryCommands::AddAction(const char* name, const char* caption,
                                    std::function<void()> run) {
    auto* action = new QAction(QString::fromUtf8(caption), window_);
    action->setObjectName(QString::fromLatin1(name));
    // The connection has this as its context, so it goes away when this object does.
    connect(action, &QAction::triggered, this, [run = std::move(run)] { run(); });
    return action;
}

std::vector<int> HistoryCommands::Rows() const {
    std::vector<int> rows;
    const QItemSelectionModel* selection = parts_.view.selectionModel();
    // With no selection model there are no rows. selectedRows() gives one index per fully selected
    // row.
    for (const QModelIndex& index : selection ? selection->selectedRows() : QModelIndexList()) {
        rows.push_back(index.row());
    }
    // Ascending order: selecting row 5 and then row 2 gives {2, 5}, so the topmost row comes
    // first.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void HistoryCommands::FillMenu(QMenu& menu) {
    const std::vector<int> rows = Rows();
    // Both start true only when something is selected. A single row without an existing folder, or
    // with an empty link, turns the matching flag off.
    bool folders = !rows.empty();
    bool addresses = !rows.empty();
    for (const int row : rows) {
        folders = folders && IsFolder(parts_.history.Cell(row, DownloadHistory::Folder));
        addresses = addresses && !parts_.history.Cell(row, DownloadHistory::Link).empty();
    }
    for (QAction* action : convertActions_) {
        // The conversions are also disabled while one is already running.
        action->setEnabled(folders && !runner_->IsRunning());
    }
    openFolder_->setEnabled(folders);
    for (QAction* action : addressActions_) {
        action->setEnabled(addresses);
    }
    menu.addActions({convertActions_.begin(), convertActions_.end()});
    menu.addSeparator();
    menu.addAction(openFolder_);
    menu.addSeparator();
    menu.addActions({addressActions_.begin(), addressActions_.end()});
}

void HistoryCommands::Convert(ConvertFormat format) {
    std::vector<std::filesystem::path> folders;
    for (const int row : Rows()) {
        folders.emplace_back(parts_.history.Cell(row, DownloadHistory::Folder));
    }
    // Nothing selected, or a conversion already running, does nothing.
    if (folders.empty() || runner_->IsRunning()) {
        return;
    }
    // A book of several articles never replaces another one of the same first article.
    std::filesystem::path target;
    // Markdown keeps an empty target; EPUB and PDF get a default one.
    if (format != ConvertFormat::Markdown) {
        target = DefaultConvertTarget(folders, format);
        if (folders.size() > 1) {
            target = FreeFileName(target);
        }
    }
    // The worker fills the list of written files on success; the done callback reads it.
    auto written = std::make_shared<std::vector<std::filesystem::path>>();
    runner_->Start(
        QStringLiteral("正在转换 %1 篇文章...").arg(folders.size()),
        [folders, format, target, written,
         history = parts_.historyFile](const ExportProgress& progress) {
            Result<std::vector<std::filesystem::path>> files =
                ConvertArticles(folders, format, target, {.history = history}, progress);
            if (files.Ok()) {
                *written = *files;
            }
            return files.GetStatus();
        },
        [this, written](const Status& done) {
            if (!done.Ok()) {
                parts_.desktop.ShowMessage(done.Error(), "注意", MessageIcon::Warning,
                                           MessageButtons::Ok);
                return;
            }
            // One file opens where something shows it; several, or one nothing shows, are
            // shown in their folder.
            const std::filesystem::path& first = written->front();
            // For example, two written files show the first one's folder. A single file opens
            // directly only when an application for it exists and opening succeeds.
            if (written->size() != 1 || !parts_.services.HasApplicationFor(first) ||
                !parts_.services.OpenFile(first)) {
                parts_.services.OpenFolder(first.parent_path());
            }
        });
}

void HistoryCommands::OpenFolder() {
    const std::vector<int> rows = Rows();
    if (!rows.empty()) {
        // Only the first selected row's folder is opened.
        const std::string& folder = parts_.history.Cell(rows.front(), DownloadHistory::Folder);
        if (IsFolder(folder)) {
            parts_.services.OpenFolder(folder);
        }
    }
}

void HistoryCommands::CopyAddresses() {
    std::string text;
    for (const int row : Rows()) {
        // The links are joined by newlines in row order. Nothing is copied when every link is
        // empty.
        text += text.empty() ? "" : "\n";
        text += parts_.history.Cell(row, DownloadHistory::Link);
    }
    if (!text.empty()) {
        parts_.services.CopyTextToClipboard(text);
    }
}

void HistoryCommands::OpenOriginals() {
    for (const int row : Rows()) {
        if (const std::string& link = parts_.history.Cell(row, DownloadHistory::Link);
            !link.empty()) {
            // Each link opens on its own; rows without a link are skipped.
            parts_.services.OpenUrl(link);
        }
    }
}

void HistoryCommands::SaveAgain() {
    // Read first: saving an article moves its row to the top of the list.
    std::vector<std::string> links;
    for (const int row : Rows()) {
        links.push_back(parts_.history.Cell(row, DownloadHistory::Link));
    }
    for (const std::string& link : links) {
        // Nothing happens when no saveAgain handler was given.
        if (!link.empty() && parts_.saveAgain) {
            parts_.saveAgain(link);
        }
    }
}

}  // namespace tovrin
