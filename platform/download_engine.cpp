#include "download_engine.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cmath>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <variant>
#include <vector>

#include "curl_transfer.h"
#include "download_answer.h"
#include "segment_plan.h"

namespace tovrin {

namespace {

using Clock = DownloadClock;
constexpr std::uint64_t kOpenEnd = UINT64_MAX;

struct Job;

// Why a request ended early, when the transfer code decided it.
enum class Verdict { None, NeedWhole, SizeChanged, Retry, Refused, TooLarge, LocalError };

// One request: a byte range of a file, the whole file (a server without ranges), or one byte
// that tells the size of a file still waiting for a slot.
struct Connection {
    Job* job = nullptr;
    EasyHandle easy;
    bool whole = false;  // no Range header: the whole body from byte 0
    bool probe = false;
    ByteRange piece;         // range requests: the bytes asked for
    std::uint64_t next = 0;  // the next byte this request will write
    bool checked = false;    // status and headers looked at
    Verdict verdict = Verdict::None;
    char error[CURL_ERROR_SIZE] = {};
};

enum class Phase { Idle, Waiting, Active };

struct Job {
    Job(DownloadId itemId, DownloadRequest itemRequest, const DownloaderOptions& options)
        : id(itemId),
          request(std::move(itemRequest)),
          temp(request.localFile.string() + "." + std::to_string(itemId) + ".tovrin-part"),
          plan(NewPlan(options)) {}

    SegmentPlan NewPlan(const DownloaderOptions& options) const {
        return SegmentPlan(options.minPiece, Connections(), options.minShare);
    }
    unsigned Connections() const { return std::clamp(request.connections, 1u, 10u); }
    // Waiting items are taken higher priority first, then in the order added (ids grow).
    std::pair<int, DownloadId> QueueKey() const {
        return {-static_cast<int>(request.priority), id};
    }

    DownloadId id;
    DownloadRequest request;
    std::filesystem::path temp;  // unique per item, so that no two items write one file
    SegmentPlan plan;
    Phase phase = Phase::Idle;
    bool whole = false;         // the server serves no ranges: one request for the whole file
    bool cancelOthers = false;  // a range request has turned into the whole-file request
    bool probed = false;        // its size has been asked for ahead of its start
    int fd = -1;
    std::vector<std::unique_ptr<Connection>> connections;
    RetryState tries;
    Clock::time_point notBefore;
    Clock::time_point startedAt;
    Clock::time_point lastEmit;
    std::uint64_t lastEmitBytes = 0;
    double speed = 0;
};

bool WriteAt(int fd, const char* data, std::size_t size, std::uint64_t offset) {
    while (size > 0) {
        const ssize_t written = ::pwrite(fd, data, size, static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
        offset += static_cast<std::uint64_t>(written);
    }
    return true;
}

std::optional<ContentRange> ContentRangeOf(CURL* easy) {
    curl_header* header = nullptr;
    if (curl_easy_header(easy, "Content-Range", 0, CURLH_HEADER, -1, &header) != CURLHE_OK) {
        return std::nullopt;
    }
    return ParseContentRange(header->value);
}

std::optional<std::uint64_t> ContentLengthOf(CURL* easy) {
    curl_off_t length = -1;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    return length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length))
                       : std::nullopt;
}

long StatusOf(CURL* easy) {
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    return status;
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
            // A finished request frees a connection or a slot: fill it before waiting again.
            do {
                Schedule();
                const auto now = Clock::now();
                for (Job* job : std::vector<Job*>(active_)) {
                    Feed(*job, now);
                }
                int running = 0;
                curl_multi_perform(multi_.get(), &running);
            } while (HandleFinishedRequests());
            EmitProgress(Clock::now());
            curl_multi_poll(multi_.get(), nullptr, 0, NextWakeupMs(), nullptr);
        }
        for (auto& [id, job] : jobs_) {
            Release(*job);
            std::error_code ignored;
            std::filesystem::remove(job->temp, ignored);
        }
    }

    // Applies the posted commands; false once the engine shuts down.
    bool TakeCommands() {
        std::vector<Command> commands;
        {
            std::lock_guard lock(mutex_);
            if (shutdown_) {
                return false;
            }
            commands.swap(commands_);
        }
        for (auto& command : commands) {
            std::visit([this](auto& c) { Apply(c); }, command);
        }
        return true;
    }

    void Apply(StartCommand& c) {
        auto& slot = jobs_[c.id];
        if (!slot) {
            slot = std::make_unique<Job>(c.id, std::move(c.request), options_);
        }
        Job& job = *slot;
        if (job.phase != Phase::Idle) {
            return;
        }
        job.phase = Phase::Waiting;
        waiting_.emplace(job.QueueKey(), &job);
        events_.OnState(job.id, DownloadState::Process);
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
        Detach(job);
        Release(job);
        std::error_code ignored;
        std::filesystem::remove(job.temp, ignored);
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
        StartProbes();
    }

    // The sizes of the next waiting items are asked for ahead, one byte each, so that every item
    // is cut into equal shares the moment it starts instead of after its first answers.
    void StartProbes() {
        std::size_t looked = 0;
        for (const auto& [key, job] : waiting_) {
            if (probing_ >= options_.maxActiveItems || ++looked > 2 * options_.maxActiveItems) {
                return;
            }
            if (!job->probed && !job->plan.Size() && job->Connections() > 1) {
                job->probed = true;
                Open(*job, false, ByteRange{0, 1}, true);
            }
        }
    }

    void Activate(Job& job) {
        const auto now = Clock::now();
        waiting_.erase(job.QueueKey());
        active_.push_back(&job);
        ++writing_[job.request.localFile.string()];
        job.phase = Phase::Active;
        // What arrived before a stop is in the partial file; without it, start over.
        std::error_code ec;
        if (!std::filesystem::exists(job.temp, ec) || job.whole) {
            job.plan.Reset();
            job.whole = false;
        }
        job.fd = ::open(job.temp.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        job.tries.Restart(now);  // a run by the user gets every try again
        job.notBefore = now;
        job.startedAt = now;
        job.lastEmit = now;
        job.lastEmitBytes = job.plan.ReceivedBytes();
        job.speed = 0;
        if (job.fd < 0) {
            Finish(job, DownloadState::Warnings);
            return;
        }
        CompleteIfDone(job);
    }

    // Opens requests for the free parts of the file, as many as the item's connections allow.
    void Feed(Job& job, Clock::time_point now) {
        if (job.phase != Phase::Active || now < job.notBefore) {
            return;
        }
        if (job.whole) {
            if (job.connections.empty()) {
                job.plan.Reset();
                if (!Open(job, true, ByteRange{0, kOpenEnd})) {
                    Finish(job, DownloadState::Failed);
                }
            }
            return;
        }
        while (job.connections.size() < job.Connections()) {
            const auto piece = job.plan.Take();
            if (!piece) {
                return;
            }
            if (!Open(job, false, *piece)) {
                job.plan.Give(*piece);
                Finish(job, DownloadState::Failed);  // out of memory: this item, not the program
                return;
            }
        }
    }

    bool Open(Job& job, bool whole, ByteRange piece, bool probe = false) {
        auto c = std::make_unique<Connection>();
        c->easy.reset(curl_easy_init());
        if (!c->easy) {
            return false;
        }
        c->job = &job;
        c->whole = whole;
        c->probe = probe;
        c->piece = piece;
        c->next = piece.begin;
        CURL* h = c->easy.get();
        ConfigureTransfer(h, options_.userAgent, options_.limits, c->error);
        curl_easy_setopt(h, CURLOPT_URL, job.request.url.c_str());
        curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
        curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 64L * 1024);
        curl_easy_setopt(h, CURLOPT_PRIVATE, c.get());
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Worker::OnBody);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, c.get());
        if (!whole) {
            std::string range = std::to_string(piece.begin) + "-";
            if (piece.end != kOpenEnd) {
                range += std::to_string(piece.end - 1);
            }
            curl_easy_setopt(h, CURLOPT_RANGE, range.c_str());  // libcurl keeps a copy
        }
        if (curl_multi_add_handle(multi_.get(), h) != CURLM_OK) {
            return false;
        }
        probing_ += probe;
        job.connections.push_back(std::move(c));
        return true;
    }

    // Called by libcurl with each block of a body; the first block comes after all headers.
    static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self) {
        auto& c = *static_cast<Connection*>(self);
        Job& job = *c.job;
        const std::size_t length = size * count;
        if (!c.checked) {
            c.checked = true;
            if (!(c.probe ? ReadProbe(c) : CheckAnswer(c))) {
                return 0;
            }
        }
        if (c.probe) {
            return length;  // only the headers matter
        }
        if (job.whole && !c.whole) {
            return 0;  // the whole-file request has taken over
        }
        std::size_t wanted = length;
        if (!c.whole) {
            const std::uint64_t owed = c.piece.end > c.next ? c.piece.end - c.next : 0;
            wanted = static_cast<std::size_t>(std::min<std::uint64_t>(length, owed));
        } else if (job.request.maxSize != 0 && c.next + length > job.request.maxSize) {
            c.verdict = Verdict::TooLarge;
            return 0;
        }
        if (wanted > 0 && !WriteAt(job.fd, data, wanted, c.next)) {
            c.verdict = Verdict::LocalError;
            return 0;
        }
        job.plan.MarkReceived(ByteRange{c.next, c.next + wanted});
        c.next += wanted;
        // A server that sends more than was asked is cut off at the end of the piece.
        return wanted == length ? length : 0;
    }

    // Decides from the status and headers whether this response's body belongs in the file.
    static bool CheckAnswer(Connection& c) {
        Job& job = *c.job;
        CURL* h = c.easy.get();
        const AnswerVerdict verdict =
            c.whole ? ReadWholeAnswer(StatusOf(h), ContentLengthOf(h), job.plan.Size())
                    : ReadRangeAnswer(StatusOf(h), ContentRangeOf(h), ContentLengthOf(h), c.piece,
                                      job.plan.Size());
        switch (verdict.kind) {
            case AnswerVerdict::Accept:
                if (verdict.size && !LearnSize(c, *verdict.size)) {
                    return false;
                }
                if (verdict.range.end < c.piece.end) {
                    // A shorter piece than asked (a server that caps its answers): the rest goes
                    // back to be asked for again.
                    job.plan.Give(ByteRange{verdict.range.end, c.piece.end});
                    c.piece.end = verdict.range.end;
                }
                return true;
            case AnswerVerdict::WholeFile:
                if (!c.whole) {
                    // A request from byte 0 simply becomes the one request for the whole file.
                    c.whole = true;
                    c.piece = ByteRange{0, kOpenEnd};
                    job.whole = true;
                    job.cancelOthers = true;
                    job.plan.Reset();
                }
                return !verdict.size || LearnSize(c, *verdict.size);
            case AnswerVerdict::NeedWhole:
                c.verdict = Verdict::NeedWhole;
                return false;
            case AnswerVerdict::SizeChanged:
                c.verdict = Verdict::SizeChanged;
                return false;
            case AnswerVerdict::Retry:
                c.verdict = Verdict::Retry;
                return false;
            case AnswerVerdict::Fail:
                c.verdict = Verdict::Refused;
                return false;
        }
        return false;
    }

    // The file's size is known: bytes past it leave the plan, pieces asked beyond it shrink.
    static bool LearnSize(Connection& c, std::uint64_t size) {
        Job& job = *c.job;
        if (job.request.maxSize != 0 && size > job.request.maxSize) {
            c.verdict = Verdict::TooLarge;
            return false;
        }
        if (job.plan.Size()) {
            return true;
        }
        job.plan.SetSize(size);
        for (const auto& other : job.connections) {
            if (!other->probe && !other->whole) {
                other->piece = job.plan.ClampToSize(other->piece);
            }
        }
        return true;
    }

    // The answer to a size probe: a 206 or 416 that tells the size; false for anything else.
    static bool ReadProbe(Connection& c) {
        CURL* h = c.easy.get();
        const long status = StatusOf(h);
        const auto range = ContentRangeOf(h);
        if ((status != 206 && status != 416) || !range || !range->size) {
            return false;
        }
        return LearnSize(c, *range->size);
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
        if (c.probe) {
            if (!c.checked && result == CURLE_OK) {
                ReadProbe(c);  // a 416 without a body
            }
            const bool tooLarge = c.verdict == Verdict::TooLarge;
            Close(c);
            if (tooLarge && job.phase == Phase::Active) {
                Finish(job, DownloadState::Failed);
            } else {
                CompleteIfDone(job);  // a probe that says the file is empty
            }
            return;
        }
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
                job.plan.Reset();
                return;
            case Verdict::SizeChanged:
                // The resource changed between answers: none of its bytes can be trusted.
                CancelConnections(job, false);
                job.whole = false;
                job.plan = job.NewPlan(options_);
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
            job.plan.Reset();  // a whole-file request cannot resume
        } else if (verdict != Verdict::SizeChanged) {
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
        bool ok = ::ftruncate(job.fd, static_cast<off_t>(*job.plan.Size())) == 0;
        ok = ::close(job.fd) == 0 && ok;
        job.fd = -1;
        std::error_code ec;
        if (ok) {
            std::filesystem::rename(job.temp, job.request.localFile, ec);
        }
        Finish(job, ok && !ec ? DownloadState::Done : DownloadState::Warnings);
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

    // Ends the item's run: the last figures, then the final state, then the completion.
    void Finish(Job& job, DownloadState state) {
        const bool wasActive = job.phase == Phase::Active;
        Detach(job);
        Release(job);
        if (wasActive) {
            events_.OnProgress(job.id, Figures(job, Clock::now()));
        }
        events_.OnState(job.id, state);
        events_.OnCompleted(job.id);
    }

    void Release(Job& job) {
        CancelConnections(job, false);
        if (job.fd >= 0) {
            ::close(job.fd);
            job.fd = -1;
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
            if (!job.whole && !c->probe && c->next < c->piece.end) {
                job.plan.Give(job.plan.ClampToSize(ByteRange{c->next, c->piece.end}));
            }
            Close(*c);
        }
    }

    // Ends the request and frees it; `c` is gone afterwards.
    void Close(Connection& c) {
        probing_ -= c.probe;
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
    std::mutex mutex_;
    std::vector<Command> commands_;
    bool shutdown_ = false;
    MultiHandle multi_;
    std::map<DownloadId, std::unique_ptr<Job>> jobs_;
    std::map<std::pair<int, DownloadId>, Job*> waiting_;  // in the order they start
    std::vector<Job*> active_;                            // at most maxActiveItems
    std::unordered_map<std::string, int> writing_;        // local files of the active items
    unsigned probing_ = 0;                                // size probes in flight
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
