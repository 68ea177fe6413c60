#pragma once

// The addresses given while an article is at work: they wait, oldest first, and each starts once
// the article before it has ended (its files all ended and checked), so a list of addresses is
// saved one article after the other. The window and `Tovrin get` both give their addresses here.
//
// Page reads are spaced: WeChat answers reads that come too fast with its verification page and
// then blocks for hours. Each gap is the pace times a random factor between 2/3 and 4/3, so that
// the reads do not tick like a machine's yet never come closer than two thirds of the pace. When a
// verification page comes all the same, reading stops for a cool-down that doubles while it
// persists, the article going back to the front of the line.

#include <QObject>
#include <QTimer>

#include <chrono>
#include <deque>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "article/article_command.h"
#include "download/multi_downloader.h"
#include "session/article_outcome.h"

namespace tovrin {

class WaitingArticles : public QObject {
    Q_OBJECT
  public:
    struct Pacing {
        std::chrono::milliseconds pace{3000};        // the mean gap between two page reads
        std::chrono::milliseconds coolDown{600000};  // the first pause after a verification page
    };

    WaitingArticles(ArticleCommand& command, ArticleOutcome& outcome, MultiDownloader& downloader,
                    Pacing pacing, QObject* parent = nullptr);

    enum class Given { Started, Waiting, Refused };
    // Starts the article now when nothing is at work, nothing waits and its read is due; otherwise
    // an address (with "://") waits its turn, once: the article at work and an address already
    // waiting (the same article, by ArticleAddressKey) are not added again (Waiting all the same).
    // Refused when the command refuses it.
    Given Give(const std::string& address);

    void SetPace(std::chrono::milliseconds pace);
    // Ends a wait (for the next read or a cool-down) at once.
    void RetryNow();

    // The waiting addresses, oldest first.
    const std::deque<std::string>& Addresses() const { return addresses_; }
    // What is not saved yet: the article this line started (until its end has been told), then
    // the waiting addresses.
    std::vector<std::string> Unsaved() const;
    // Nothing at work, nothing waiting, no article's end still to be told.
    bool Idle() const;

    struct Wait {
        std::chrono::milliseconds left;
        bool verification;  // a cool-down after a verification page

        // What a countdown shows: whole seconds, rounded up.
        long long Seconds() const { return std::chrono::ceil<std::chrono::seconds>(left).count(); }
    };
    // While the next read waits for its time.
    std::optional<Wait> CurrentWait() const;

  Q_SIGNALS:
    // The waiting addresses, or the article this line started, have changed.
    void changed();
    // A waiting address the command refused when its turn came.
    void refused(const std::string& address);
    // A wait began, counted down by a second, or ended: CurrentWait() says which.
    void waitChanged();
    // WeChat answered with its verification page: reading pauses for CurrentWait().
    void verificationMet();

  private:
    // After an article's end: a verification page puts it back and pauses; then the next.
    void ArticleEnded();
    // After an article's end, when files restarted from the list have all ended, or a wait's end.
    void StartNext();
    bool Start(const std::string& address);
    void WaitUntil(std::chrono::steady_clock::time_point time, bool verification);
    bool Busy() const;

    ArticleCommand& command_;
    ArticleOutcome& outcome_;
    MultiDownloader& downloader_;
    Pacing pacing_;
    std::deque<std::string> addresses_;
    std::string started_;  // the article this line started, until its end
    std::chrono::milliseconds nextCoolDown_;
    std::optional<std::chrono::steady_clock::time_point> nextRead_;  // the earliest the next may go
    bool coolingDown_ = false;
    QTimer waitEnd_;
    QTimer tick_;
    std::mt19937 random_{std::random_device{}()};
};

}  // namespace tovrin
