/*
 * Drives one update from the window. The constructor fills in a default message box and program
 * starter, builds the bar and schedules StartDownload after startDelay. StartDownload queues the
 * signature and archive with MultiDownloader, and ShowProgress follows only the archive. Completed
 * waits for both completions, then runs InstallUpdate on installer_, whose returned step calls
 * Finish. Finish acts only once: it clears the downloads, reports any problem, restarts the main
 * program and closes. closeEvent refuses to close while the installer runs.
 */
#include "updater_window.h"

#include <QCloseEvent>
#include <QDir>
#include <QGuiApplication>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "common/hand_off_keys.h"
#include "common/text_helpers.h"
#include "updater/download_size.h"
#include "updater/update_error.h"

namespace tovrin {

namespace fs = std::filesystem;

UpdaterWindow::UpdaterWindow(Options options)
    : QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowStaysOnTopHint),
      options_(std::move(options)),
      downloader_(options_.downloader) {
    if (!options_.message) {
        options_.message = [this](const QString& text) {
            QMessageBox::warning(this, windowTitle(), text);
        };
    }
    if (!options_.startProgram) {
        options_.startProgram = [](const fs::path& program) {
            // Starts detached with no arguments, its working folder set to the program's own
            // folder.
            return QProcess::startDetached(QString::fromStdString(program.string()), {},
                                           QString::fromStdString(program.parent_path().string()));
        };
    }
    setWindowTitle(QString::fromStdString(options_.handOff.title + " 正在连接服务器..."));
    setFixedSize(527, 80);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    bar_ = new QProgressBar(this);
    bar_->setObjectName(QStringLiteral("progress"));
    bar_->setRange(0, 100);
    bar_->setValue(0);
    bar_->setTextVisible(true);
    bar_->setAlignment(Qt::AlignCenter);
    layout->addWidget(bar_);
    // Centred on the primary screen's available area. Without a screen, the default position
    // stays.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = rect();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    connect(&downloader_, &MultiDownloader::dataReceived, this, &UpdaterWindow::ShowProgress);
    connect(&downloader_, &MultiDownloader::processCompleted, this, &UpdaterWindow::Completed);
    QTimer::singleShot(options_.startDelay, this, &UpdaterWindow::StartDownload);
}

UpdaterWindow::~UpdaterWindow() {
    downloader_.Shutdown();
}

void UpdaterWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    raise();  // above the other top-most windows too
}

void UpdaterWindow::closeEvent(QCloseEvent* event) {
    if (installer_.IsRunning()) {
        event->ignore();  // files are being moved: it closes itself when they are all in place
        return;
    }
    downloader_.Shutdown();
    event->accept();
}

void UpdaterWindow::StartDownload() {
    const UpdateHandOff& handOff = options_.handOff;
    // The values come from a file: only a plain archive name is taken, as Tovrin does.
    if (!handoff::IsArchiveName(handOff.zipFile)) {
        Finish("升级包的名称无效（" + CutUtf8(SanitizeUtf8(handOff.zipFile), 200) +
               "），已放弃升级。");
        return;
    }
    try {
        // Making the folder can throw UpdateError. Catching it lets the failure end through Finish
        // like any other.
        downloads_.emplace(options_.downloadParent.empty()
                               ? fs::path(QDir::tempPath().toStdString())
                               : options_.downloadParent,
                           "pellmoor-download-");
    } catch (const UpdateError& error) {
        Finish(error.what());
        return;
    }
    archive_ = downloads_->Path() / handOff.zipFile;
    signature_ = downloads_->Path() / (handOff.zipFile + handoff::kSignatureSuffix);
    const std::string address = handOff.url + handOff.zipFile;
    archiveId_ = downloader_.Add(
        {.url = address, .localFile = archive_, .connections = 10, .maxSize = kMaxArchiveSize});
    // The signature is capped at 64 KiB, uses one connection and is started before the archive.
    signatureId_ = downloader_.Add({.url = address + ".sig",
                                    .localFile = signature_,
                                    .connections = 1,
                                    .priority = DownloadPriority::Higher,
                                    .maxSize = 64 * 1024});
    downloader_.Start(signatureId_);
    downloader_.Start(archiveId_);
}

void UpdaterWindow::ShowProgress(DownloadId id, const DownloadProgress& progress) {
    if (id != archiveId_) {
        return;
    }
    // A size not known yet shows as 0 %.
    bar_->setValue(progress.totalSize == 0
                       ? 0
                       : static_cast<int>(progress.received * 100 / progress.totalSize));
    setWindowTitle(QString::fromStdString(
        options_.handOff.title + FormatDownloadSize(static_cast<std::int64_t>(progress.received)) +
        " / " + FormatDownloadSize(static_cast<std::int64_t>(progress.totalSize))));
}

void UpdaterWindow::Completed(DownloadId id) {
    if (id != archiveId_ && id != signatureId_) {
        return;
    }
    // Completions of both ids are counted, and the second one, whichever it is, moves on. Only the
    // archive's state is tested here. A signature that did not arrive makes InstallUpdate refuse,
    // since its file cannot be read.
    if (++completed_ < 2) {
        return;
    }
    if (downloader_.State(archiveId_) != DownloadState::Done) {
        Finish("下载升级包失败，没有做任何改动。");
        return;
    }
    // The job gets copies; the window waits for it before it goes.
    InstallOptions install = options_.install;
    // Both programs must start after the update, or it is not installed.
    install.executables = {handoff::kUpdaterFile};
    if (!options_.mainProgram.empty()) {
        install.executables.push_back(options_.mainProgram);
    }
    // The job gets its own copies of the package, folder and options, so it does not read options_
    // while it runs. It does not call Finish itself; it returns a step that does.
    installer_.Start([this, package = UpdatePackage{archive_, signature_, options_.handOff.version},
                      programDir = options_.programDir,
                      install = std::move(install)](const CancelToken&) -> BackgroundJob::Step {
        std::optional<std::string> problem;
        try {
            InstallUpdate(package, programDir, install);
        } catch (const UpdateError& error) {
            problem = error.what();
        } catch (const std::exception& error) {
            // Other exceptions, such as filesystem_error from setting permissions, get a generic
            // prefix.
            problem = std::string("升级失败：") + error.what();
        }
        return [this, problem] { Finish(problem); };
    });
}

void UpdaterWindow::Finish(const std::optional<std::string>& problem) {
    // Any later call, by any path, does nothing.
    if (finished_) {
        return;
    }
    finished_ = true;
    downloader_.Clear();  // its part files go with it
    downloader_.Shutdown();
    if (problem) {
        options_.message(QString::fromStdString(*problem));
    }
    // The folder is removed only after the downloader is cleared and shut down, so no transfer is
    // still writing into it.
    downloads_.reset();  // archive, signature and their part files
    std::error_code ignored;
    // The main program comes back, new or as it was.
    if (!options_.mainProgram.empty()) {
        const fs::path program = options_.programDir / options_.mainProgram;
        // The program is started only if its file exists. A failed start is reported as a further
        // message.
        if (fs::exists(program, ignored) && !options_.startProgram(program)) {
            options_.message(QString::fromStdString("无法启动 " + program.string() + "。"));
        }
    }
    // finished is emitted before the window closes.
    Q_EMIT finished();
    close();
}

}  // namespace tovrin
