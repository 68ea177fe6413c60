#pragma once

// The addresses given while an article is at work: they wait, oldest first, and each starts once
// the article before it has ended (its files all ended and checked), so a list of addresses is
// saved one article after the other. The window and `Tovrin get` both give their addresses here.

#include <QObject>

#include <deque>
#include <string>

#include "article/article_command.h"
#include "download/multi_downloader.h"
#include "session/article_outcome.h"

namespace tovrin {

class WaitingArticles : public QObject {
    Q_OBJECT
  public:
    WaitingArticles(ArticleCommand& command, ArticleOutcome& outcome, MultiDownloader& downloader,
                    QObject* parent = nullptr);

    enum class Given { Started, Waiting, Refused };
    // Starts the article now when nothing is at work and nothing waits; an address (with "://")
    // given while something is at work waits its turn, once: the article at work and an address
    // already waiting are not added again (Waiting all the same). Refused when the command
    // refuses it.
    Given Give(const std::string& address);

    // The waiting addresses, oldest first.
    const std::deque<std::string>& Addresses() const { return addresses_; }
    // Nothing at work, nothing waiting, no article's end still to be told.
    bool Idle() const;

  Q_SIGNALS:
    // The waiting addresses have changed.
    void changed();
    // A waiting address the command refused when its turn came.
    void refused(const std::string& address);

  private:
    // After an article's end, or when files restarted from the list have all ended.
    void StartNext();
    bool Working() const;

    ArticleCommand& command_;
    ArticleOutcome& outcome_;
    MultiDownloader& downloader_;
    std::deque<std::string> addresses_;
};

}  // namespace tovrin
