#pragma once

// The main window: the address box, the pages switched by the dock on hover (gallery, downloads,
// history, feedback), the status bar and the busy overlay. It builds the program's session and is
// the Desktop through which the article command and the queue reach the user.

#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QStackedWidget>
#include <QThreadPool>

#include <filesystem>
#include <functional>
#include <memory>

#include "desktop.h"
#include "desktop_services.h"
#include "download_list_model.h"
#include "session.h"

namespace tovrin {

class AddressBox;
class BusyOverlay;

inline constexpr double AppVersion = 2.79;

class MainWindow : public QMainWindow, public Desktop {
    Q_OBJECT
  public:
    // How a message box is answered: the real dialog, or a script in tests.
    using MessageBoxes =
        std::function<Answer(QWidget* parent, std::string_view text, std::string_view caption,
                             MessageIcon icon, MessageButtons buttons)>;

    MainWindow(Session::Options options, DesktopServices& services, MessageBoxes messageBoxes = {});
    ~MainWindow() override;

    Session& GetSession() { return session_; }
    DownloadListModel& DownloadList() { return downloadList_; }

    // Restores the window as it was before it was minimised (maximised stays maximised) and
    // brings the window the user last worked in to the front.
    void Activate();
    // Set once the window has been shown for the first time; clipboard watching waits for it.
    bool Ready() const { return ready_; }

    // Desktop
    Answer ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon,
                       MessageButtons buttons) override;
    void ShowBusy(bool show) override;
    bool IsBusyShowing() const override;
    void SetCaption(std::string_view caption) override;
    void ShowPage(Page page) override;
    void PlaySound(std::string_view name) override;
    void OpenFolder(const std::filesystem::path& folder) override;
    void CopyText(std::string_view text) override;
    void AppendToGallery(const std::filesystem::path& file) override;
    void ClearGallery() override;

    // The download command of the address box's arrow (and of paste and the clipboard).
    void DownloadAddress();
    // A change of the session's clipboard: a new article address starts a download, at once or
    // after asking, as the settings say.
    void ClipboardChanged();
    // Fills the address box's menu: paste and download, copy.
    void FillAddressMenu(QMenu& menu);
    // The settings dialog on its settings or its donation page, modal.
    void OpenSettings(int page);

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    QWidget* MakeFeedbackPage();
    QWidget* MakeDock();
    void RestorePlacement();
    void SavePlacement();

    DesktopServices& services_;
    MessageBoxes messageBoxes_;
    Session session_;
    DownloadListModel downloadList_;
    AddressBox* address_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QListWidget* gallery_ = nullptr;
    BusyOverlay* overlay_ = nullptr;
    quint64 galleryGeneration_ = 0;
    bool ready_ = false;
    bool placementRestored_ = false;
    QThreadPool thumbnails_;  // last: its tasks end before anything they report to goes
};

// The program's icon, for the window and the notification area.
QIcon ProgramIcon();
// The program's look for the whole application: the hint windows' font and colours.
void ApplyProgramStyle(class QApplication& app);

}  // namespace tovrin
