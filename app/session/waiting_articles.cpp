#include "waiting_articles.h"

#include <algorithm>

#include "common/text_helpers.h"

namespace tovrin {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

WaitingArticles::WaitingArticles(ArticleCommand& command, ArticleOutcome& outcome,
                                 MultiDownloader& downloader, Pacing pacing, QObject* parent)
    : QObject(parent),
      command_(command),
      outcome_(outcome),
      downloader_(downloader),
      pacing_(pacing),
      nextCoolDown_(pacing.coolDown) {
    // Queued: whoever follows an article's end hears of it before the next one starts.
    connect(&outcome_, &ArticleOutcome::ended, this, &WaitingArticles::ArticleEnded,
            Qt::QueuedConnection);
    connect(&downloader_, &MultiDownloader::processCompleted, this, &WaitingArticles::StartNext,
            Qt::QueuedConnection);
    waitEnd_.setSingleShot(true);
    waitEnd_.setTimerType(Qt::PreciseTimer);
    connect(&waitEnd_, &QTimer::timeout, this, [this] {
        tick_.stop();
        coolingDown_ = false;
        Q_EMIT waitChanged();
        StartNext();
    });
    tick_.setInterval(1000);
    connect(&tick_, &QTimer::timeout, this, &WaitingArticles::waitChanged);
}

bool WaitingArticles::Busy() const {
    // The article this line started is at work until its end has been told here: told earlier,
    // the next one's start would be taken for its end, and the next one dropped from the list.
    return command_.IsRunning() || downloader_.IsBusy() || outcome_.Pending() || !started_.empty();
}

bool WaitingArticles::Idle() const {
    return addresses_.empty() && !Busy();
}

std::vector<std::string> WaitingArticles::Unsaved() const {
    std::vector<std::string> unsaved;
    if (!started_.empty()) {
        unsaved.push_back(started_);
    }
    unsaved.insert(unsaved.end(), addresses_.begin(), addresses_.end());
    return unsaved;
}

std::optional<WaitingArticles::Wait> WaitingArticles::CurrentWait() const {
    if (!waitEnd_.isActive()) {
        return std::nullopt;
    }
    return Wait{std::chrono::milliseconds(std::max(waitEnd_.remainingTime(), 0)), coolingDown_};
}

WaitingArticles::Given WaitingArticles::Give(const std::string& address) {
    const bool due = !nextRead_ || Clock::now() >= *nextRead_;
    if ((Busy() || !addresses_.empty() || !due) && address.find("://") != std::string::npos) {
        const std::string key = ArticleAddressKey(address);
        const auto same = [&key](const std::string& other) {
            return ArticleAddressKey(other) == key;
        };
        if (!(Busy() && same(command_.State().articleUrl)) &&
            std::none_of(addresses_.begin(), addresses_.end(), same)) {
            addresses_.push_back(address);
            Q_EMIT changed();
            StartNext();  // an idle line whose read was not due starts its wait
        }
        return Given::Waiting;
    }
    return Start(address) ? Given::Started : Given::Refused;
}

void WaitingArticles::SetPace(std::chrono::milliseconds pace) {
    pacing_.pace = pace;
}

void WaitingArticles::RetryNow() {
    if (waitEnd_.isActive()) {
        waitEnd_.stop();
        tick_.stop();
        coolingDown_ = false;
        nextRead_.reset();
        Q_EMIT waitChanged();
        StartNext();
    }
}

bool WaitingArticles::Start(const std::string& address) {
    if (!command_.Run(address)) {
        return false;
    }
    // The gap before the next read, drawn now: two thirds to four thirds of the pace.
    std::uniform_real_distribution<double> spread(2.0 / 3.0, 4.0 / 3.0);
    nextRead_ =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(pacing_.pace * spread(random_));
    started_ = address;
    Q_EMIT changed();
    return true;
}

void WaitingArticles::ArticleEnded() {
    const std::string ended = std::exchange(started_, std::string());
    if (!ended.empty() && command_.State().verification) {
        // Read again first once the pause is over; a pause that did not help is twice as long.
        addresses_.push_front(ended);
        WaitUntil(Clock::now() + nextCoolDown_, true);
        nextCoolDown_ *= 2;
        Q_EMIT changed();
        Q_EMIT verificationMet();
        return;
    }
    if (!ended.empty()) {
        nextCoolDown_ = pacing_.coolDown;
        Q_EMIT changed();
    }
    StartNext();
}

void WaitingArticles::WaitUntil(Clock::time_point time, bool verification) {
    nextRead_ = time;
    coolingDown_ = verification;
    waitEnd_.start(std::chrono::ceil<std::chrono::milliseconds>(time - Clock::now()));
    tick_.start();
    Q_EMIT waitChanged();
}

void WaitingArticles::StartNext() {
    // An article's end still to be told comes first; a wait under way ends by its timer.
    while (!addresses_.empty() && !Busy() && !waitEnd_.isActive()) {
        if (nextRead_ && Clock::now() < *nextRead_) {
            WaitUntil(*nextRead_, false);
            return;
        }
        const std::string address = addresses_.front();
        addresses_.pop_front();
        if (Start(address)) {
            return;  // told as changed once the address is the started one, never missing between
        }
        Q_EMIT changed();
        Q_EMIT refused(address);
    }
}

}  // namespace tovrin
