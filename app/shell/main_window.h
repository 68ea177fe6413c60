#pragma once

// The main window: the address box, the pages switched by the dock on hover (gallery, downloads,
// history, feedback), the status bar and the busy overlay. It builds the program's session and is
// the Desktop through which the article command and the queue reach the user.

#include <QAbstractButton>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QStackedWidget>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <optional>

#include "common/program_version.h"
#include "core/desktop.h"
#include "gallery/gallery_model.h"
#include "queue/download_list_model.h"
#include "session/kept_waiting_list.h"
#include "session/session.h"
#include "shell/desktop_services.h"
#include "shell/dialogs.h"
#include "update/update_check.h"

namespace tovrin {

class AddressBox;
class BusyOverlay;
class GalleryCommands;
class GalleryView;
class HistoryCommands;

class MainWindow : public QMainWindow, public Desktop {
    Q_OBJECT
  public:
    MainWindow(Session::Options options, DesktopServices& services, Dialogs dialogs = {});
    ~MainWindow() override;

    Session& GetSession() { return session_; }
    DownloadListModel& DownloadList() { return downloadList_; }
    GalleryModel& Gallery() { return gallery_; }

    // Restores the window as it was before it was minimised (maximised stays maximised) and
    // brings the window the user last worked in to the front.
    void Activate();
    // Set once the window has been shown for the first time; clipboard watching waits for it.
    bool Ready() const { return ready_; }

    // Desktop
    Answer ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon,
                       MessageButtons buttons) override;
    void ShowBusy(bool show) override;
    void SetCaption(std::string_view caption) override;
    void ShowStatus(std::string_view text) override;
    void ShowPage(Page page) override;
    void PlaySound(std::string_view name) override;
    void OpenFolder(const std::filesystem::path& folder) override;
    void CopyText(std::string_view text) override;
    void AddToGallery(const std::filesystem::path& file, std::size_t place) override;
    void ClearGallery() override;

    // The download command of the address box's arrow (and of paste and the clipboard). While an
    // article is at work, the address waits in line and starts when that article has ended. A
    // block of several addresses (separated by blanks or lines) queues them all.
    void DownloadAddress();
    // What the last run left unsaved, kept in the program folder.
    KeptWaitingList& KeptList() { return keptList_; }
    // A change of the session's clipboard: a new article address starts a download, at once or
    // after asking, as the settings say.
    void ClipboardChanged();
    // Fills the address box's menu: paste and download, copy.
    void FillAddressMenu(QMenu& menu);
    // The settings dialog on its settings or its donation page, modal.
    void OpenSettings(int page);
    // The update check that the settings dialog's button and the start-up timer run.
    UpdateCheck& Updates() { return updateCheck_; }
    // Its timer: 10 s, started when the window is first shown with the check on (tests shorten
    // it).
    QTimer& UpdateTimer() { return updateTimer_; }

  protected:
    void showEvent(QShowEvent* event) override;
    // Dropped links, text or text files of addresses are all queued.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    QWidget* MakeFeedbackPage();
    QWidget* MakeDock();
    void AutomaticUpdateCheck();
    // Shows how many addresses wait, and which, and the countdown to the next page read.
    void ShowWaiting();
    // Gives each address of the text to the line; false when it holds none.
    bool GiveAddresses(std::string_view text);
    // At the first show: offers to go on with what the last run left unsaved.
    void OfferLeftOver();

    DesktopServices& services_;
    Dialogs dialogs_;
    Session session_;
    KeptWaitingList keptList_;
    UpdateCheck updateCheck_;
    // The automatic update check, 10 s after the window is shown when the settings ask for it.
    QTimer updateTimer_;
    bool settingsOpen_ = false;
    DownloadListModel downloadList_;
    GalleryModel gallery_;
    AddressBox* address_ = nullptr;
    QLabel* waitingLabel_ = nullptr;
    QAbstractButton* retryNow_ = nullptr;  // ends a wait for the next page read
    QLabel* report_ = nullptr;             // how the last article ended, and other status lines
    QStackedWidget* pages_ = nullptr;
    GalleryView* galleryView_ = nullptr;
    BusyOverlay* overlay_ = nullptr;
    QAction* cancelReading_ = nullptr;  // Esc and the overlay's button while a page is read
    GalleryCommands* galleryCommands_ = nullptr;
    HistoryCommands* historyCommands_ = nullptr;
    bool ready_ = false;
    bool placementRestored_ = false;
};

// The program's icon, for the window and the notification area.
QIcon ProgramIcon();
// The program's look for the whole application: the hint windows' font and colours.
void ApplyProgramStyle(class QApplication& app);

}  // namespace tovrin
