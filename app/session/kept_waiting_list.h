#pragma once

// The addresses not yet saved — the article at work and those waiting — kept in a file of the
// program folder, one a line, rewritten in one replace after every change (once for all the
// changes of one turn of the event loop: a pasted block of hundreds is one write, not hundreds),
// so that closing the window, a crash or a kill loses none of a long list. The next start offers
// to go on with them.

#include <QObject>
#include <QTimer>

#include <filesystem>
#include <string>
#include <vector>

#include "core/desktop.h"
#include "platform/cancel_token.h"
#include "session/waiting_articles.h"

namespace tovrin {

inline constexpr char kWaitingListFile[] = "Waiting.txt";

class KeptWaitingList : public QObject {
    Q_OBJECT
  public:
    // Reads what the last run left in `file`. Nothing is written once `shutdown` is cancelled:
    // the articles a shutdown stops are not saved and stay in the file.
    KeptWaitingList(WaitingArticles& waiting, const CancelToken& shutdown,
                    std::filesystem::path file, Desktop& desktop, QObject* parent = nullptr);

    // What the last run left unsaved, until Resume or Forget.
    const std::vector<std::string>& LeftOver() const { return leftOver_; }
    // Gives the left-over addresses to the line, in their order.
    void Resume();
    // Drops them: the user does not want them any more.
    void Forget();

  private:
    void Write();

    WaitingArticles& waiting_;
    const CancelToken& shutdown_;
    std::filesystem::path file_;
    Desktop& desktop_;
    QTimer writeSoon_;                   // the next write, after this turn's changes
    std::vector<std::string> leftOver_;  // kept in the file until the user has decided
    bool failed_ = false;                // the last write failed (told once)
};

// The addresses of a list's text, one a line: blank lines and lines starting with '#' are
// skipped, spaces around an address dropped.
std::vector<std::string> AddressLines(std::string_view text);

}  // namespace tovrin
