#include "waiting_articles.h"

#include <algorithm>

namespace tovrin {

WaitingArticles::WaitingArticles(ArticleCommand& command, ArticleOutcome& outcome,
                                 MultiDownloader& downloader, QObject* parent)
    : QObject(parent), command_(command), outcome_(outcome), downloader_(downloader) {
    // Queued: whoever follows an article's end hears of it before the next one starts.
    connect(&outcome_, &ArticleOutcome::ended, this, &WaitingArticles::StartNext,
            Qt::QueuedConnection);
    connect(&downloader_, &MultiDownloader::processCompleted, this, &WaitingArticles::StartNext,
            Qt::QueuedConnection);
}

bool WaitingArticles::Working() const {
    return command_.IsRunning() || downloader_.IsBusy();
}

bool WaitingArticles::Idle() const {
    return addresses_.empty() && !Working() && !outcome_.Pending();
}

WaitingArticles::Given WaitingArticles::Give(const std::string& address) {
    if ((Working() || !addresses_.empty()) && address.find("://") != std::string::npos) {
        if (address != command_.State().articleUrl &&
            std::find(addresses_.begin(), addresses_.end(), address) == addresses_.end()) {
            addresses_.push_back(address);
            Q_EMIT changed();
        }
        return Given::Waiting;
    }
    return command_.Run(address) ? Given::Started : Given::Refused;
}

void WaitingArticles::StartNext() {
    // An article's end still to be told comes first.
    while (!addresses_.empty() && !Working() && !outcome_.Pending()) {
        const std::string address = addresses_.front();
        addresses_.pop_front();
        Q_EMIT changed();
        if (command_.Run(address)) {
            return;
        }
        Q_EMIT refused(address);
    }
}

}  // namespace tovrin
