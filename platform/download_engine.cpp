#include "download_engine.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>
#include <vector>

#include "curl_global.h"
#include "segment_plan.h"

namespace tovrin {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint64_t kOpenEnd = UINT64_MAX;

struct Job;

// Why a request ended without delivering its bytes, when the transfer code decided it.
enum class Verdict { None, NeedStream, BadStatus, LocalError };

// One request: a byte range of a file (or, for a server without ranges, the whole file).
struct Connection {
    Job* job = nullptr;
    CURL* easy = nullptr;
    bool stream = false;     // no Range header: the whole body from byte 0
    ByteRange piece;         // range requests: the bytes asked for
    std::uint64_t next = 0;  // the next byte this request will write
    bool checked = false;    // response status and headers looked at
    bool probe = false;      // asks only for the size of an item that waits for a slot
    Verdict verdict = Verdict::None;
    char error[CURL_ERROR_SIZE] = {};
};

enum class Phase { Idle, Waiting, Active };

struct Job {
    Job(DownloadId itemId, DownloadRequest itemRequest, const DownloaderOptions& options)
        : id(itemId),
          request(std::move(itemRequest)),
          temp(request.localFile.string() + "." + std::to_string(itemId) + ".tovrin-part"),
          plan(options.minPiece, std::clamp(request.connections, 1u, 10u), options.minShare) {}

    DownloadId id;
    DownloadRequest request;
    std::filesystem::path temp;  // unique per item, so that no two items write one file
    SegmentPlan plan;
    Phase phase = Phase::Idle;
    bool stream = false;  // the server serves no ranges: one request for the whole file
    std::optional<std::uint64_t> streamSize;
    bool cancelOthers = false;  // a range request turned into the stream request
    bool probed = false;        // its size has been asked for ahead of its start
    std::uint64_t received = 0;
    int fd = -1;
    std::vector<Connection*> connections;
    unsigned failures = 0;
    unsigned failuresInRow = 0;
    Clock::time_point notBefore;
    Clock::time_point startedAt;
    Clock::time_point lastEmit;
    std::uint64_t lastEmitBytes = 0;
    double speed = 0;

    std::uint64_t TotalSize() const {
        return stream ? streamSize.value_or(0) : plan.Size().value_or(0);
    }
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

std::optional<std::uint64_t> ParseNumber(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// "bytes FIRST-LAST/SIZE" or "bytes */SIZE"; SIZE may be "*".
struct ContentRange {
    std::optional<ByteRange> range;
    std::optional<std::uint64_t> size;
};

std::optional<ContentRange> ReadContentRange(CURL* easy) {
    curl_header* header = nullptr;
    if (curl_easy_header(easy, "Content-Range", 0, CURLH_HEADER, -1, &header) != CURLHE_OK) {
        return std::nullopt;
    }
    std::string_view value = header->value;
    if (!value.starts_with("bytes ")) {
        return std::nullopt;
    }
    value.remove_prefix(6);
    const auto slash = value.find('/');
    if (slash == std::string_view::npos) {
        return std::nullopt;
    }
    ContentRange result;
    const std::string_view span = value.substr(0, slash);
    const std::string_view size = value.substr(slash + 1);
    if (size != "*") {
        result.size = ParseNumber(size);
        if (!result.size) {
            return std::nullopt;
        }
    }
    if (span != "*") {
        const auto dash = span.find('-');
        const auto first = ParseNumber(span.substr(0, dash));
        const auto last =
            dash == std::string_view::npos ? std::nullopt : ParseNumber(span.substr(dash + 1));
        if (!first || !last || *last < *first) {
            return std::nullopt;
        }
        result.range = ByteRange{*first, *last + 1};
    }
    return result;
}

bool IsPermanentStatus(long status) {
    // Client errors other than time-outs and rate limits will not change on a retry.
    return status >= 400 && status < 500 && status != 408 && status != 425 && status != 429;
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
        multi_ = curl_multi_init();
        if (!multi_) {
            throw std::bad_alloc();
        }
        // Keep enough idle connections to reuse every one a full set of items opens.
        curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS,
                          static_cast<long>(options_.maxActiveItems * 10 + 8));
        thread_ = std::thread([this] { Run(); });
    }

    ~Worker() {
        {
            std::lock_guard lock(mutex_);
            shutdown_ = true;
        }
        curl_multi_wakeup(multi_);
        thread_.join();
        curl_multi_cleanup(multi_);
    }

    void Post(Command command) {
        {
            std::lock_guard lock(mutex_);
            commands_.push_back(std::move(command));
        }
        curl_multi_wakeup(multi_);
    }

  private:
    void Run() {
        while (TakeCommands()) {
            // A finished request frees a connection or a slot: fill it before waiting again.
            do {
                Schedule();
                const auto now = Clock::now();
                for (auto& [id, job] : jobs_) {
                    if (job->phase == Phase::Active) {
                        Feed(*job, now);
                    }
                }
                int running = 0;
                curl_multi_perform(multi_, &running);
            } while (HandleFinishedRequests());
            EmitProgress(Clock::now(), false);
            curl_multi_poll(multi_, nullptr, 0, NextWakeupMs(), nullptr);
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
        if (slot->phase != Phase::Idle) {
            return;
        }
        slot->phase = Phase::Waiting;
        events_.OnState(c.id, DownloadState::Process);
    }

    void Apply(const StopCommand& c) {
        if (const auto it = jobs_.find(c.id); it != jobs_.end()) {
            Stop(*it->second);
        }
    }

    void Apply(const StopAllCommand&) {
        for (auto& [id, job] : jobs_) {
            Stop(*job);
        }
    }

    void Apply(const ForgetCommand& c) {
        const auto it = jobs_.find(c.id);
        if (it == jobs_.end()) {
            return;
        }
        Release(*it->second);
        std::error_code ignored;
        std::filesystem::remove(it->second->temp, ignored);
        jobs_.erase(it);
    }

    void Stop(Job& job) {
        if (job.phase == Phase::Idle) {
            return;
        }
        Finish(job, DownloadState::Stopped);
    }

    // Fills the free slots with waiting items: higher priority first, then in the order added
    // (ids grow with every item added). An item waits while another writes the same file.
    void Schedule() {
        std::size_t active = 0;
        for (const auto& [id, job] : jobs_) {
            active += job->phase == Phase::Active;
        }
        while (active < options_.maxActiveItems) {
            Job* best = nullptr;
            for (auto& [id, job] : jobs_) {
                if (job->phase != Phase::Waiting || TargetInUse(*job)) {
                    continue;
                }
                if (!best || job->request.priority > best->request.priority) {
                    best = job.get();
                }
            }
            if (!best) {
                break;
            }
            Activate(*best);
            ++active;
        }
        StartProbes();
    }

    // The sizes of the next waiting items are asked for ahead, one byte each, so that every item
    // is cut into equal shares the moment it starts instead of after its first answers.
    void StartProbes() {
        std::size_t inFlight = 0;
        std::vector<Job*> candidates;
        for (auto& [id, job] : jobs_) {
            for (const Connection* c : job->connections) {
                inFlight += c->probe;
            }
            if (job->phase == Phase::Waiting && !job->probed && !job->plan.Size() &&
                job->request.connections > 1) {
                candidates.push_back(job.get());
            }
        }
        std::stable_sort(candidates.begin(), candidates.end(), [](const Job* a, const Job* b) {
            return a->request.priority > b->request.priority;
        });
        for (Job* job : candidates) {
            if (inFlight >= options_.maxActiveItems) {
                return;
            }
            job->probed = true;
            Open(*job, false, ByteRange{0, 1}, true);
            ++inFlight;
        }
    }

    bool TargetInUse(const Job& candidate) const {
        return std::any_of(jobs_.begin(), jobs_.end(), [&](const auto& entry) {
            return entry.second->phase == Phase::Active &&
                   entry.second->request.localFile == candidate.request.localFile;
        });
    }

    void Activate(Job& job) {
        const auto now = Clock::now();
        std::error_code ec;
        // What arrived before a stop is on disk in the partial file; without it, start over.
        if (!std::filesystem::exists(job.temp, ec) || job.stream) {
            job.plan.Reset();
            job.stream = false;
            job.streamSize.reset();
            job.received = 0;
        }
        job.fd = ::open(job.temp.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        job.phase = Phase::Active;
        job.failuresInRow = 0;
        job.notBefore = now;
        job.startedAt = now;
        job.lastEmit = now;
        job.lastEmitBytes = job.received;
        job.speed = 0;
        if (job.fd < 0) {
            Finish(job, DownloadState::Warnings);
            return;
        }
        CompleteIfDone(job);
    }

    // Opens requests for the free parts of the file, as many as the item's connections allow.
    void Feed(Job& job, Clock::time_point now) {
        if (now < job.notBefore) {
            return;
        }
        const std::size_t allowed = std::clamp(job.request.connections, 1u, 10u);
        if (job.stream) {
            if (job.connections.empty()) {
                job.received = 0;
                Open(job, true, ByteRange{0, kOpenEnd});
            }
            return;
        }
        while (job.connections.size() < allowed) {
            const auto piece = job.plan.Take();
            if (!piece) {
                return;
            }
            Open(job, false, *piece);
        }
    }

    void Open(Job& job, bool stream, ByteRange piece, bool probe = false) {
        auto* c = new Connection;
        c->job = &job;
        c->stream = stream;
        c->probe = probe;
        c->piece = piece;
        c->next = piece.begin;
        c->easy = curl_easy_init();
        if (!c->easy) {
            throw std::bad_alloc();
        }
        CURL* h = c->easy;
        curl_easy_setopt(h, CURLOPT_URL, job.request.url.c_str());
        curl_easy_setopt(h, CURLOPT_USERAGENT, options_.userAgent.c_str());
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(h, CURLOPT_MAXREDIRS, 20L);
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
        curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 64L * 1024);
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(options_.connectTimeout.count()));
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME,
                         static_cast<long>((options_.stallTimeout.count() + 999) / 1000));
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, c->error);
        curl_easy_setopt(h, CURLOPT_PRIVATE, c);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Worker::OnBody);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, c);
        if (!stream) {
            std::string range = std::to_string(piece.begin) + "-";
            if (piece.end != kOpenEnd) {
                range += std::to_string(piece.end - 1);
            }
            curl_easy_setopt(h, CURLOPT_RANGE, range.c_str());  // libcurl keeps a copy
        }
        job.connections.push_back(c);
        curl_multi_add_handle(multi_, h);
    }

    // Called by libcurl with each block of a body; the first block comes after all headers.
    static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self) {
        auto& c = *static_cast<Connection*>(self);
        Job& job = *c.job;
        const std::size_t length = size * count;
        if (c.probe) {
            // Only the headers matter; a server that ignores ranges is not let send its file.
            if (!c.checked) {
                c.checked = true;
                if (!ReadProbe(c)) {
                    return 0;
                }
            }
            return length;
        }
        if (!c.checked) {
            c.checked = true;
            if (!CheckResponse(c)) {
                return 0;
            }
        }
        if (job.stream && !c.stream) {
            return 0;  // the stream request has taken over the whole file
        }
        std::size_t wanted = length;
        if (!c.stream) {
            const std::uint64_t owed = c.piece.end > c.next ? c.piece.end - c.next : 0;
            wanted = static_cast<std::size_t>(std::min<std::uint64_t>(length, owed));
        }
        if (wanted > 0 && !WriteAt(job.fd, data, wanted, c.next)) {
            c.verdict = Verdict::LocalError;
            return 0;
        }
        c.next += wanted;
        job.received += wanted;
        // A server that sends more than was asked is cut off at the end of the piece.
        return wanted == length ? length : 0;
    }

    // Decides from the status and headers whether this response's body belongs in the file.
    static bool CheckResponse(Connection& c) {
        Job& job = *c.job;
        long status = 0;
        curl_easy_getinfo(c.easy, CURLINFO_RESPONSE_CODE, &status);
        curl_off_t length = -1;
        curl_easy_getinfo(c.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (c.stream) {
            if (status != 200) {
                c.verdict = Verdict::BadStatus;
                return false;
            }
            if (length >= 0) {
                job.streamSize = static_cast<std::uint64_t>(length);
            }
            return true;
        }
        if (status == 200) {
            // The server ignored the range. A request from byte 0 simply becomes the one request
            // for the whole file; any other waits for that one to be made.
            if (c.piece.begin != 0 || job.stream) {
                c.verdict = Verdict::NeedStream;
                return false;
            }
            c.stream = true;
            c.piece = ByteRange{0, kOpenEnd};
            job.stream = true;
            job.cancelOthers = true;
            job.received = 0;
            if (length >= 0) {
                job.streamSize = static_cast<std::uint64_t>(length);
            }
            return true;
        }
        if (status != 206) {
            c.verdict = Verdict::BadStatus;
            return false;
        }
        const auto range = ReadContentRange(c.easy);
        if (!range || !range->range || range->range->begin != c.piece.begin || !range->size ||
            (job.plan.Size() && *job.plan.Size() != *range->size)) {
            // No usable range, or the file changed size under us: fetch it whole.
            c.verdict = Verdict::NeedStream;
            return false;
        }
        LearnSize(job, *range->size);
        c.piece.end = std::min(c.piece.end, range->range->end);
        return true;
    }

    static void LearnSize(Job& job, std::uint64_t size) {
        if (job.plan.Size()) {
            return;
        }
        job.plan.SetSize(size);
        for (Connection* other : job.connections) {
            if (!other->probe) {
                other->piece = job.plan.ClampToSize(other->piece);
            }
        }
    }

    // The answer to a size probe: a 206 or 416 that tells the size; false for anything else.
    static bool ReadProbe(Connection& c) {
        long status = 0;
        curl_easy_getinfo(c.easy, CURLINFO_RESPONSE_CODE, &status);
        const auto range = ReadContentRange(c.easy);
        if ((status != 206 && status != 416) || !range || !range->size) {
            return false;
        }
        LearnSize(*c.job, *range->size);
        return true;
    }

    // Handles the requests libcurl has finished; false when there were none.
    bool HandleFinishedRequests() {
        bool any = false;
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
            if (message->msg != CURLMSG_DONE) {
                continue;
            }
            Connection* c = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &c);
            OnRequestDone(*c, message->data.result);
            any = true;
        }
        for (auto& [id, job] : jobs_) {
            if (job->cancelOthers) {
                job->cancelOthers = false;
                CancelConnections(*job, /*keepStream=*/true);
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
            Close(c);
            CompleteIfDone(job);  // a probe that says the file is empty
            return;
        }
        if (!c.checked && result == CURLE_OK && !(job.stream && !c.stream)) {
            c.checked = true;  // an empty body: the headers were never looked at
            CheckResponse(c);
        }
        long status = 0;
        curl_easy_getinfo(c.easy, CURLINFO_RESPONSE_CODE, &status);
        std::optional<ContentRange> unsatisfiable;
        if (status == 416) {
            unsatisfiable = ReadContentRange(c.easy);
        }
        const Verdict verdict = c.verdict;
        const bool stream = c.stream;
        const ByteRange piece = job.plan.ClampToSize(c.piece);
        const std::uint64_t next = c.next;
        const bool moved = next > (stream ? 0 : c.piece.begin);
        Close(c);

        if (job.stream && !stream) {
            return;  // a range request the stream request made pointless
        }
        if (verdict == Verdict::LocalError) {
            Finish(job, DownloadState::Warnings);
            return;
        }
        if (verdict == Verdict::NeedStream) {
            SwitchToStream(job);
            return;
        }
        if (stream) {
            const bool whole =
                result == CURLE_OK && status == 200 && (!job.streamSize || next == *job.streamSize);
            if (whole) {
                job.streamSize = next;
                Finalize(job, next);
                return;
            }
        } else {
            if (next < piece.end) {
                job.plan.Give(ByteRange{next, piece.end});
            }
            if (next >= piece.end) {  // also a piece that turned out to lie past the end
                job.failuresInRow = 0;
                CompleteIfDone(job);
                return;
            }
            if (status == 416) {
                // Asked beyond the end of the file: only its size is news.
                if (unsatisfiable && unsatisfiable->size &&
                    (!job.plan.Size() || *job.plan.Size() == *unsatisfiable->size)) {
                    LearnSize(job, *unsatisfiable->size);
                    CompleteIfDone(job);
                } else {
                    SwitchToStream(job);
                }
                return;
            }
        }
        if (IsPermanentStatus(status)) {
            Finish(job, DownloadState::Failed);
            return;
        }
        ++job.failures;
        if (job.failures >= options_.tries) {
            Finish(job, DownloadState::Failed);
            return;
        }
        if (moved) {
            // The server answered and then the connection broke: resume at once.
            job.failuresInRow = 0;
            return;
        }
        ++job.failuresInRow;
        const auto delay = std::min<std::chrono::milliseconds>(
            options_.retryDelayCap,
            options_.retryDelay * (1LL << std::min(job.failuresInRow - 1, 16u)));
        job.notBefore = Clock::now() + delay;
    }

    void SwitchToStream(Job& job) {
        CancelConnections(job, false);
        job.stream = true;
        job.received = 0;
    }

    void CompleteIfDone(Job& job) {
        if (job.phase == Phase::Active && !job.stream && job.plan.Size() && !job.plan.HasFree() &&
            job.connections.empty()) {
            Finalize(job, *job.plan.Size());
        }
    }

    // Every byte is in the partial file: cut it to length and put it in place.
    void Finalize(Job& job, std::uint64_t size) {
        bool ok = ::ftruncate(job.fd, static_cast<off_t>(size)) == 0;
        ok = ::close(job.fd) == 0 && ok;
        job.fd = -1;
        std::error_code ec;
        if (ok) {
            std::filesystem::rename(job.temp, job.request.localFile, ec);
        }
        job.received = size;
        Finish(job, ok && !ec ? DownloadState::Done : DownloadState::Warnings);
    }

    // Ends the item's run: the last figures, then the final state, then the completion.
    void Finish(Job& job, DownloadState state) {
        const bool wasActive = job.phase == Phase::Active;
        Release(job);
        job.phase = Phase::Idle;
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

    void CancelConnections(Job& job, bool keepStream) {
        for (Connection* c : std::vector<Connection*>(job.connections)) {
            if (keepStream && c->stream) {
                continue;
            }
            if (!c->stream && !c->probe && c->next < c->piece.end) {
                job.plan.Give(job.plan.ClampToSize(ByteRange{c->next, c->piece.end}));
            }
            Close(*c);
        }
    }

    void Close(Connection& c) {
        auto& list = c.job->connections;
        list.erase(std::remove(list.begin(), list.end(), &c), list.end());
        curl_multi_remove_handle(multi_, c.easy);
        curl_easy_cleanup(c.easy);
        delete &c;
    }

    DownloadProgress Figures(const Job& job, Clock::time_point now) const {
        DownloadProgress p;
        p.totalSize = job.TotalSize();
        p.received = job.received;
        p.speed = job.speed;
        p.elapsedSeconds = std::chrono::duration<double>(now - job.startedAt).count();
        if (p.totalSize > 0 && p.speed > 0 && p.received <= p.totalSize) {
            p.remainingSeconds = static_cast<double>(p.totalSize - p.received) / p.speed;
        }
        return p;
    }

    // A few figures a second per item, with the speed smoothed over about a second.
    void EmitProgress(Clock::time_point now, bool force) {
        for (auto& [id, job] : jobs_) {
            if (job->phase != Phase::Active) {
                continue;
            }
            const auto since = now - job->lastEmit;
            if (!force && since < options_.progressInterval) {
                continue;
            }
            const double seconds = std::chrono::duration<double>(since).count();
            const double moved = job->received >= job->lastEmitBytes
                                     ? static_cast<double>(job->received - job->lastEmitBytes)
                                     : 0.0;
            const double instant = seconds > 0 ? moved / seconds : 0;
            const double weight = 1 - std::exp(-seconds / 1.0);
            job->speed = job->speed == 0 ? instant : job->speed + weight * (instant - job->speed);
            job->lastEmit = now;
            job->lastEmitBytes = job->received;
            events_.OnProgress(id, Figures(*job, now));
        }
    }

    int NextWakeupMs() const {
        auto wait = std::chrono::milliseconds(1000);
        const auto now = Clock::now();
        for (const auto& [id, job] : jobs_) {
            if (job->phase != Phase::Active) {
                continue;
            }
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
    CURLM* multi_ = nullptr;
    std::map<DownloadId, std::unique_ptr<Job>> jobs_;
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
