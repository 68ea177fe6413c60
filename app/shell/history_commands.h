#pragma once

// What the user can do with the articles selected in the history list: convert them to Markdown
// (a file beside each page), to one EPUB or one PDF of them all, open an article's folder, copy
// their addresses, open the originals in the browser, and save them again. Each is a named action
// (its object name below) of the list's menu. Conversions run off the window, one at a time, with
// a progress dialog whose Cancel leaves nothing; the result is opened, or its folder shown.

#include <QAction>
#include <QMenu>
#include <QObject>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "core/desktop.h"
#include "queue/download_history.h"
#include "shell/desktop_services.h"

namespace tovrin {

class ExportRunner;
class HistoryListView;

class HistoryCommands : public QObject {
    Q_OBJECT
  public:
    struct Parts {
        DownloadHistory& history;
        HistoryListView& view;
        Desktop& desktop;  // messages
        DesktopServices& services;
        std::filesystem::path historyFile;  // History.ini: each article's address and time
        // Saves an address again, as the address box's download does (it may wait its turn).
        std::function<void(const std::string& address)> saveAgain;
    };

    HistoryCommands(Parts parts, QWidget* window);
    // A conversion still running is cancelled and waited for.
    ~HistoryCommands() override;

    // The list's menu for the rows selected now.
    void FillMenu(QMenu& menu);
    bool IsConverting() const;

  Q_SIGNALS:
    // A conversion has ended, whichever way (tests wait for it).
    void convertEnded();

  private:
    QAction* AddAction(const char* name, const char* caption, std::function<void()> run);
    // The selected rows, top to bottom.
    std::vector<int> Rows() const;
    void Convert(ConvertFormat format);
    void OpenFolder();
    void CopyAddresses();
    void OpenOriginals();
    void SaveAgain();

    Parts parts_;
    QWidget* window_;
    ExportRunner* runner_;
    std::vector<QAction*> convertActions_;
    std::vector<QAction*> addressActions_;  // need an address
    QAction* openFolder_ = nullptr;
};

}  // namespace tovrin
