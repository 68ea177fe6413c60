#include "download_engine.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <unordered_map>
#include <variant>
#include <vector>

#include "download/download_job.h"
#include "download/transfer.h"

namespace tovrin {

namespace {

// How often the record of a running item's bytes is brought up to date.
constexpr auto kJournalInterval = std::chrono::seconds(1);

// What tells this run's records from those of other runs (and other processes).
std::string NewRunToken() {
    std::random_device random;
    char token[32];
    std::snprintf(token, sizeof token, "run %08x%08x", random(), random());
    return token;
}

}  // namespace

class DownloadEngine::Worker {
  public:
    struct StartCommand {
        DownloadId id;
        DownloadRequest request;
    };
    struct StopCommand {
        DownloadId id;
    };
    struct StopAllCommand {};
    struct ForgetCommand {
        DownloadId id;
    };
    using Command = std::variant<StartCommand, StopCommand, StopAllCommand, ForgetCommand>;

    Worker(DownloaderOptions options, DownloadEvents& events)
        : options_(std::move(options)), events_(events) {
        EnsureCurlInitialized();
        multi_.reset(curl_multi_init());
        if (!multi_) {
            throw std::bad_alloc();
        }
        // Keep enough idle connections to reuse every one a full set of items opens.
        curl_multi_setopt(multi_.get(), CURLMOPT_MAXCONNECTS,
                          static_cast<long>(options_.maxActiveItems * 10 + 8));
        thread_ = std::thread([this] { Run(); });
    }

    ~Worker() {
        {
            std::lock_guard lock(mutex_);
            shutdown_ = true;
        }
        curl_multi_wakeup(multi_.get());
        thread_.join();
    }

    void Post(Command command) {
        {
            std::lock_guard lock(mutex_);
            commands_.push_back(std::move(command));
        }
        curl_multi_wakeup(multi_.get());
    }

  private:
    void Run() {
        while (TakeCommands()) {
            // A finished request frees a connection or a slot, and a first answer telling a size
            // frees shares of the file: fill them before waiting again.
            do {
                Schedule();
                FeedAll();
                int running = 0;
                curl_multi_perform(multi_.get(), &running);
            } while (HandleFinishedRequests() || FeedAll());
            EmitProgress(Clock::now());
            curl_multi_poll(multi_.get(), nullptr, 0, NextWakeupMs(), nullptr);
        }
        // What the running items received stays for a later run.
        for (auto& [id, job] : jobs_) {
            if (job->phase == Phase::Active) {
                EndRun(*job, /*keepBytes=*/true);
            } else {
                CancelConnections(*job, false);
            }
        }
    }

    // Applies the posted commands; false once the engine shuts down. Items forgotten before the
    // end are still forgotten, files included.
    bool TakeCommands() {
        std::vector<Command> commands;
        bool shutdown = false;
        {
            std::lock_guard lock(mutex_);
            shutdown = shutdown_;
            commands.swap(commands_);
        }
        for (auto& command : commands) {
            if (!shutdown || std::holds_alternative<ForgetCommand>(command)) {
                std::visit([this](auto& c) { Apply(c); }, command);
            }
        }
        return !shutdown;
    }

    void Apply(StartCommand& c) {
        auto& slot = jobs_[c.id];
        if (!slot) {
            slot = std::make_unique<Job>(c.id, std::move(c.request), options_, run_);
        }
        Job& job = *slot;
        if (job.phase != Phase::Idle) {
            return;
        }
        job.phase = Phase::Waiting;
        waiting_.emplace(job.QueueKey(), &job);
        events_.OnState(job.id, DownloadState::Process, {});
    }

    void Apply(const StopCommand& c) {
        if (const auto it = jobs_.find(c.id);
            it != jobs_.end() && it->second->phase != Phase::Idle) {
            Finish(*it->second, DownloadState::Stopped);
        }
    }

    void Apply(const StopAllCommand&) {
        std::vector<Job*> running(active_);
        for (const auto& [key, job] : waiting_) {
            running.push_back(job);
        }
        for (Job* job : running) {
            Finish(*job, DownloadState::Stopped);
        }
    }

    void Apply(const ForgetCommand& c) {
        const auto it = jobs_.find(c.id);
        if (it == jobs_.end()) {
            return;
        }
        Job& job = *it->second;
        const bool wasActive = job.phase == Phase::Active;
        Detach(job);
        if (wasActive) {
            EndRun(job, /*keepBytes=*/false);
        } else {
            CancelConnections(job, false);
            // Unless another item is writing the file now, what an earlier run left goes too.
            if (writing_.count(job.request.localFile.string()) == 0) {
                job.part.Remove();
            }
        }
        jobs_.erase(it);
    }

    // Fills the free slots with waiting items. An item waits while another writes the same file.
    // The work is bounded by the slots, not by the number of waiting items.
    void Schedule() {
        while (active_.size() < options_.maxActiveItems) {
            Job* next = nullptr;
            for (const auto& [key, job] : waiting_) {
                if (writing_.count(job->request.localFile.string()) == 0) {
                    next = job;
                    break;
                }
            }
            if (!next) {
                break;
            }
            Activate(*next);
        }
    }

    void Activate(Job& job) {
        const auto now = Clock::now();
        waiting_.erase(job.QueueKey());
        active_.push_back(&job);
        ++writing_[job.request.localFile.string()];
        job.phase = Phase::Active;
        switch (job.part.Open()) {
            case PartFile::Opened::Yes:
                break;
            case PartFile::Opened::Busy:
                Finish(job, DownloadState::Failed, "另一个程序正在下载这个文件");
                return;
            case PartFile::Opened::Failed:
                Finish(job, DownloadState::Warnings);
                return;
        }
        job.whole = false;
        if (!Resume(job)) {
            job.StartOver(/*keepSize=*/true);  // a size an earlier start learnt stays
            job.part.Clear();
        }
        job.tries.Restart(now);  // a run by the user gets every try again
        job.notBefore = now;
        job.startedAt = now;
        job.lastEmit = now;
        job.lastEmitBytes = job.plan.ReceivedBytes();
        job.lastJournal = now;
        job.speed = 0;
        CompleteIfDone(job);
    }

    // Picks up the bytes an earlier run (or an earlier start of this item) left in the part file,
    // when their record names this address, a validator and a size that agrees with one the
    // server has told already, and only those whose checksums still match. A resumed item asks
    // for the rest only from the same version.
    bool Resume(Job& job) {
        const auto journal = job.part.Resume(job.request.url);
        if (!journal || (job.plan.Size() && *job.plan.Size() != journal->size) ||
            (job.request.maxSize != 0 && journal->size > job.request.maxSize)) {
            return false;
        }
        job.plan = job.NewPlan();
        job.plan.SetSize(journal->size);
        for (const auto& [range, crc] : journal->received) {
            job.plan.Restore(range);
        }
        job.version = Validators::Standing(journal->validator);
        job.resumed = true;
        return true;
    }

    // Brings the record of the item's bytes up to date. Only a file of known size fetched in
    // pieces, whose server named its version, can resume.
    static void RecordProgress(Job& job) {
        if (job.whole || !job.plan.Size() || job.part.WrittenBytes() == job.part.RecordedBytes()) {
            return;
        }
        job.part.Record(job.request.url, *job.plan.Size(),
                        job.version ? job.version->Strong() : std::string());
    }

    // Feeds every running item; true when a request was opened.
    bool FeedAll() {
        const auto now = Clock::now();
        bool opened = false;
        for (Job* job : std::vector<Job*>(active_)) {
            opened = Feed(*job, now) || opened;
        }
        return opened;
    }

    // Opens requests for the free parts of the file, as many as the item's connections allow;
    // true when it opened one.
    bool Feed(Job& job, Clock::time_point now) {
        if (job.phase != Phase::Active || now < job.notBefore) {
            return false;
        }
        if (job.whole) {
            if (!job.connections.empty()) {
                return false;
            }
            job.StartOver(/*keepSize=*/true);
            if (!Open(job, true, ByteRange{0, kOpenEnd})) {
                Finish(job, DownloadState::Failed);
                return false;
            }
            return true;
        }
        bool opened = false;
        while (job.connections.size() < job.Connections()) {
            // One request until the size is known: it asks for the whole file, and once its
            // answer tells the size, the other connections share what the file has beyond its
            // head (a small file costs that one request).
            if (!job.plan.Size() && !job.connections.empty()) {
                break;
            }
            const auto piece = job.plan.Take();
            if (!piece) {
                break;
            }
            if (!Open(job, false, *piece)) {
                job.plan.Give(*piece);
                Finish(job, DownloadState::Failed);  // out of memory: this item, not the program
                return false;
            }
            opened = true;
        }
        return opened;
    }

    bool Open(Job& job, bool whole, ByteRange piece) {
        auto c = OpenTransfer(job, whole, piece, options_);
        if (!c || curl_multi_add_handle(multi_.get(), c->easy.get()) != CURLM_OK) {
            return false;
        }
        job.connections.push_back(std::move(c));
        return true;
    }

    // Handles the requests libcurl has finished; false when there were none.
    bool HandleFinishedRequests() {
        bool any = false;
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_.get(), &left)) {
            if (message->msg != CURLMSG_DONE) {
                continue;
            }
            Connection* c = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &c);
            OnRequestDone(*c, message->data.result);
            any = true;
        }
        for (Job* job : std::vector<Job*>(active_)) {
            if (job->cancelOthers) {
                job->cancelOthers = false;
                CancelConnections(*job, /*keepWhole=*/true);
            }
        }
        return any;
    }

    void OnRequestDone(Connection& c, CURLcode result) {
        Job& job = *c.job;
        if (!c.checked && result == CURLE_OK && !(job.whole && !c.whole)) {
            c.checked = true;  // an empty body: the headers were never looked at
            CheckAnswer(c);
        }
        const long status = StatusOf(c.easy.get());
        // A busy server may say when to come back; no longer than a minute is waited for.
        curl_off_t retryAfter = 0;
        if (status == 503 || status == 429) {
            curl_easy_getinfo(c.easy.get(), CURLINFO_RETRY_AFTER, &retryAfter);
        }
        const auto serverWait = std::chrono::seconds(std::clamp<curl_off_t>(retryAfter, 0, 60));
        const Verdict verdict = c.verdict;
        const bool whole = c.whole;
        const ByteRange piece = job.plan.ClampToSize(c.piece);
        const std::uint64_t start = whole ? 0 : c.piece.begin;
        const std::uint64_t next = c.next;
        Close(c);

        if (job.whole && !whole) {
            return;  // a range request the whole-file request made pointless
        }
        const auto now = Clock::now();
        job.tries.NoteBytes(next - start, now, options_.retry);
        switch (verdict) {
            case Verdict::LocalError:
                Finish(job, DownloadState::Warnings);
                return;
            case Verdict::TooLarge:
            case Verdict::Refused:
                Finish(job, DownloadState::Failed);
                return;
            case Verdict::NeedWhole:
                CancelConnections(job, false);
                job.whole = true;
                job.StartOver(/*keepSize=*/true);
                return;
            case Verdict::Changed:
                // The resource changed between answers: none of its bytes can be trusted.
                CancelConnections(job, false);
                job.whole = false;
                job.StartOver(/*keepSize=*/false);
                break;
            case Verdict::None:
            case Verdict::Retry:
                break;
        }
        if (whole) {
            const auto size = job.plan.Size();
            if (verdict == Verdict::None && result == CURLE_OK && status == 200 &&
                (!size || next == *size)) {
                job.plan.SetSize(next);
                CompleteIfDone(job);
                return;
            }
            job.StartOver(/*keepSize=*/true);  // a whole-file request cannot resume
        } else if (verdict != Verdict::Changed) {
            if (next < piece.end) {
                job.plan.Give(ByteRange{next, piece.end});
            } else if (verdict == Verdict::None) {  // also a piece that lay past the end
                job.tries.NoteSuccess(now);
                CompleteIfDone(job);
                return;
            }
        }
        // An address the client will not fetch (another scheme, also through a redirect, or a
        // redirect loop) stays so on every try.
        const bool refused = result == CURLE_UNSUPPORTED_PROTOCOL ||
                             result == CURLE_URL_MALFORMAT || result == CURLE_TOO_MANY_REDIRECTS;
        const auto decision = job.tries.Failed(next > start, refused, now, options_.retry);
        if (decision.action == RetryState::Decision::GiveUp) {
            Finish(job, DownloadState::Failed);
        } else {
            job.notBefore = now + std::max<std::chrono::milliseconds>(decision.delay, serverWait);
        }
    }

    void CompleteIfDone(Job& job) {
        if (job.phase == Phase::Active && job.connections.empty() && job.plan.Complete()) {
            Finalize(job);
        }
    }

    // Every byte of the file's size is in the partial file: cut it to length and put it in
    // place. Never earlier: a file under its final name is always whole.
    void Finalize(Job& job) {
        assert(job.plan.Complete());
        Finish(job, job.part.Finalize(*job.plan.Size(), job.request.localFile)
                        ? DownloadState::Done
                        : DownloadState::Warnings);
    }

    // Takes the item out of the waiting order or the slots.
    void Detach(Job& job) {
        if (job.phase == Phase::Waiting) {
            waiting_.erase(job.QueueKey());
        } else if (job.phase == Phase::Active) {
            active_.erase(std::find(active_.begin(), active_.end(), &job));
            const auto it = writing_.find(job.request.localFile.string());
            if (--it->second == 0) {
                writing_.erase(it);
            }
        }
        job.phase = Phase::Idle;
    }

    // Ends the item's run: the last figures, then the final state (and why, where the state
    // alone does not say it), then the completion. A stopped item keeps its bytes for the next
    // start; a failed one leaves nothing behind.
    void Finish(Job& job, DownloadState state, std::string_view why = {}) {
        const bool wasActive = job.phase == Phase::Active;
        Detach(job);
        if (wasActive) {
            if (state != DownloadState::Done) {  // a finished file is in place already
                EndRun(job, /*keepBytes=*/state == DownloadState::Stopped);
            }
            events_.OnProgress(job.id, Figures(job, Clock::now()));
        }
        events_.OnState(job.id, state, why);
        events_.OnCompleted(job.id);
    }

    // Ends the requests and the files of an item that was running and did not finish: its bytes
    // and their record stay when asked for and resumable, and go otherwise.
    void EndRun(Job& job, bool keepBytes) {
        CancelConnections(job, false);
        if (keepBytes) {
            RecordProgress(job);
        }
        if (keepBytes && job.part.HasRecord()) {
            job.part.Close();
        } else {
            job.part.Remove();
        }
    }

    void CancelConnections(Job& job, bool keepWhole) {
        std::vector<Connection*> open;
        for (const auto& c : job.connections) {
            open.push_back(c.get());
        }
        for (Connection* c : open) {
            if (keepWhole && c->whole) {
                continue;
            }
            if (!job.whole && c->next < c->piece.end) {
                job.plan.Give(job.plan.ClampToSize(ByteRange{c->next, c->piece.end}));
            }
            Close(*c);
        }
    }

    // Ends the request and frees it; `c` is gone afterwards.
    void Close(Connection& c) {
        curl_multi_remove_handle(multi_.get(), c.easy.get());
        auto& list = c.job->connections;
        list.erase(std::find_if(list.begin(), list.end(),
                                [&](const auto& owned) { return owned.get() == &c; }));
    }

    DownloadProgress Figures(const Job& job, Clock::time_point now) const {
        DownloadProgress p;
        p.totalSize = job.plan.Size().value_or(0);
        p.received = job.plan.ReceivedBytes();
        p.speed = job.speed;
        p.elapsedSeconds = std::chrono::duration<double>(now - job.startedAt).count();
        if (p.totalSize > 0 && p.speed > 0 && p.received <= p.totalSize) {
            p.remainingSeconds = static_cast<double>(p.totalSize - p.received) / p.speed;
        }
        return p;
    }

    // A few figures a second per item, with the speed smoothed over about a second.
    void EmitProgress(Clock::time_point now) {
        for (Job* job : active_) {
            const auto since = now - job->lastEmit;
            if (since < options_.progressInterval) {
                continue;
            }
            const std::uint64_t received = job->plan.ReceivedBytes();
            const double seconds = std::chrono::duration<double>(since).count();
            const double moved = received >= job->lastEmitBytes
                                     ? static_cast<double>(received - job->lastEmitBytes)
                                     : 0.0;
            const double instant = seconds > 0 ? moved / seconds : 0;
            const double weight = 1 - std::exp(-seconds / 1.0);
            job->speed = job->speed == 0 ? instant : job->speed + weight * (instant - job->speed);
            job->lastEmit = now;
            job->lastEmitBytes = received;
            events_.OnProgress(job->id, Figures(*job, now));
            if (now - job->lastJournal >= kJournalInterval) {
                job->lastJournal = now;
                RecordProgress(*job);
            }
        }
    }

    int NextWakeupMs() const {
        auto wait = std::chrono::milliseconds(1000);
        const auto now = Clock::now();
        for (const Job* job : active_) {
            wait = std::min(wait, options_.progressInterval);
            if (job->notBefore > now) {
                wait = std::min(wait,
                                std::chrono::ceil<std::chrono::milliseconds>(job->notBefore - now));
            }
        }
        return static_cast<int>(std::max<std::chrono::milliseconds::rep>(1, wait.count()));
    }

    DownloaderOptions options_;
    DownloadEvents& events_;
    const std::string run_ = NewRunToken();
    std::mutex mutex_;
    std::vector<Command> commands_;
    bool shutdown_ = false;
    MultiHandle multi_;
    std::map<DownloadId, std::unique_ptr<Job>> jobs_;
    std::map<std::pair<int, DownloadId>, Job*> waiting_;  // in the order they start
    std::vector<Job*> active_;                            // at most maxActiveItems
    std::unordered_map<std::string, int> writing_;        // local files of the active items
    std::thread thread_;
};

DownloadEngine::DownloadEngine(DownloaderOptions options, DownloadEvents& events)
    : worker_(std::make_unique<Worker>(std::move(options), events)) {}

DownloadEngine::~DownloadEngine() = default;

void DownloadEngine::Start(DownloadId id, DownloadRequest request) {
    worker_->Post(Worker::StartCommand{id, std::move(request)});
}

void DownloadEngine::Stop(DownloadId id) {
    worker_->Post(Worker::StopCommand{id});
}

void DownloadEngine::StopAll() {
    worker_->Post(Worker::StopAllCommand{});
}

void DownloadEngine::Forget(DownloadId id) {
    worker_->Post(Worker::ForgetCommand{id});
}

}  // namespace tovrin
