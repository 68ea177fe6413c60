#include "download_engine.h"

#include <fcntl.h>
#include <sys/stat.h>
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

#include "download/download_answer.h"
#include "download/part_journal.h"
#include "download/segment_plan.h"
#include "platform/curl_transfer.h"
#include "platform/file_bytes.h"

namespace tovrin {

namespace {

using Clock = DownloadClock;
constexpr std::uint64_t kOpenEnd = UINT64_MAX;

struct Job;

// How often the record of a running item's bytes is brought up to date, and how long it may grow
// before it is written afresh.
constexpr auto kJournalInterval = std::chrono::seconds(1);
constexpr std::uint64_t kJournalRestart = 64 * 1024;

// Why a request ended early, when the transfer code decided it. Changed: the file is not the one
// whose bytes we hold (another size, or a validator the server no longer matches).
enum class Verdict { None, NeedWhole, Changed, Retry, Refused, TooLarge, LocalError };

// One request: a byte range of a file, the whole file (a server without ranges), or one byte
// that tells the size of a file still waiting for a slot.
struct Connection {
    Job* job = nullptr;
    HeaderList headers;  // before `easy`: the handle is freed first
    EasyHandle easy;
    bool whole = false;  // no Range header: the whole body from byte 0
    bool probe = false;
    bool ifRange = false;    // the range is wanted only from the version of the file we hold
    ByteRange piece;         // range requests: the bytes asked for
    std::uint64_t next = 0;  // the next byte this request will write
    bool checked = false;    // status and headers looked at
    Verdict verdict = Verdict::None;
    char error[CURL_ERROR_SIZE] = {};
};

enum class Phase { Idle, Waiting, Active };

struct Job {
    Job(DownloadId itemId, DownloadRequest itemRequest, const DownloaderOptions& engineOptions)
        : id(itemId),
          request(std::move(itemRequest)),
          options(engineOptions),
          temp(request.localFile.string() + ".tovrin-part"),
          journal(request.localFile.string() + ".tovrin-ranges"),
          plan(NewPlan()) {}

    SegmentPlan NewPlan() const {
        return SegmentPlan(options.minPiece, Connections(), options.minShare);
    }
    // Every byte received is forgotten, and with them the record a later run would trust; a file
    // that changed forgets its size too.
    void StartOver(bool keepSize) {
        if (keepSize) {
            plan.Reset();
        } else {
            plan = NewPlan();
        }
        validator.clear();
        resumed = false;
        DropJournal();
    }
    void CloseJournal() {
        if (journalFd >= 0) {
            ::close(journalFd);
            journalFd = -1;
        }
        journalEnd = 0;
        journaledBytes = 0;
    }
    void DropJournal() {
        CloseJournal();
        ::unlink(journal.c_str());
    }
    unsigned Connections() const { return std::clamp(request.connections, 1u, 10u); }
    // Waiting items are taken higher priority first, then in the order added (ids grow).
    std::pair<int, DownloadId> QueueKey() const {
        return {-static_cast<int>(request.priority), id};
    }

    DownloadId id;
    DownloadRequest request;
    const DownloaderOptions& options;
    // The bytes until the file is whole, and the record of which have arrived. Named after the
    // file, so that a later run finds them; no two items write one file at once.
    std::filesystem::path temp;
    std::filesystem::path journal;
    SegmentPlan plan;
    std::string validator;  // of the version whose bytes the part file holds
    bool resumed = false;   // the plan holds an earlier run's bytes: requests carry If-Range
    int journalFd = -1;
    std::uint64_t journalEnd = 0;      // where the next line of the record goes
    std::uint64_t journaledBytes = 0;  // the received bytes its last line lists
    Clock::time_point lastJournal;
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

std::optional<std::string_view> HeaderOf(CURL* easy, const char* name) {
    curl_header* header = nullptr;
    if (curl_easy_header(easy, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK) {
        return std::nullopt;
    }
    return header->value;
}

std::optional<ContentRange> ContentRangeOf(CURL* easy) {
    const auto value = HeaderOf(easy, "Content-Range");
    return value ? ParseContentRange(*value) : std::nullopt;
}

// What tells this version of the file from a later one, for If-Range: a strong ETag, else the
// time it was last changed (a weak ETag never matches a range request).
std::string ValidatorOf(CURL* easy) {
    if (const auto etag = HeaderOf(easy, "ETag"); etag && !etag->starts_with("W/")) {
        return std::string(*etag);
    }
    return std::string(HeaderOf(easy, "Last-Modified").value_or(""));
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
        const bool wasActive = job.phase == Phase::Active;
        Detach(job);
        if (wasActive) {
            EndRun(job, /*keepBytes=*/false);
        } else {
            CancelConnections(job, false);
            // Unless another item is writing the file now, what an earlier run left goes too.
            if (writing_.count(job.request.localFile.string()) == 0) {
                RemoveParts(job);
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
        job.fd = ::open(job.temp.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (job.fd < 0) {
            Finish(job, DownloadState::Warnings);
            return;
        }
        job.whole = false;
        if (!Resume(job)) {
            job.StartOver(/*keepSize=*/true);  // a size a probe told stays
            (void)::ftruncate(job.fd, 0);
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
    // when their record names this address and agrees with the part file and with a size the
    // server has told already. A resumed item asks for the rest only from the same version.
    bool Resume(Job& job) {
        const auto text = ReadFileBytes(job.journal, 1 << 20);
        const auto journal = text ? ParsePartJournal(*text) : std::nullopt;
        struct stat part {};
        if (!journal || journal->url != job.request.url ||
            (job.plan.Size() && *job.plan.Size() != journal->size) ||
            (job.request.maxSize != 0 && journal->size > job.request.maxSize) ||
            ::fstat(job.fd, &part) != 0 ||
            static_cast<std::uint64_t>(part.st_size) < journal->received.back().end) {
            return false;
        }
        job.plan = job.NewPlan();
        job.plan.SetSize(journal->size);
        for (const ByteRange& range : journal->received) {
            job.plan.Restore(range);
        }
        job.validator = journal->validator;
        job.resumed = true;
        job.CloseJournal();  // the next line starts a fresh record
        return true;
    }

    // Brings the record of the item's bytes up to date. Only a file of known size fetched in
    // pieces can resume; a record that cannot be written costs a later run its head start, not
    // this download.
    static void RecordProgress(Job& job) {
        if (job.whole || !job.plan.Size() || job.plan.ReceivedBytes() == job.journaledBytes) {
            return;
        }
        if (job.journalFd >= 0 && job.journalEnd > kJournalRestart) {
            job.CloseJournal();
        }
        std::string text;
        if (job.journalFd < 0) {
            const auto header = PartJournalHeader(job.request.url, *job.plan.Size(), job.validator);
            if (!header) {
                return;
            }
            job.journalFd =
                ::open(job.journal.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (job.journalFd < 0) {
                return;
            }
            text = *header;
        }
        text += PartJournalLine(job.plan.Received());
        if (!WriteAt(job.journalFd, text.data(), text.size(), job.journalEnd)) {
            job.DropJournal();
            return;
        }
        job.journalEnd += text.size();
        job.journaledBytes = job.plan.ReceivedBytes();
    }

    // Opens requests for the free parts of the file, as many as the item's connections allow.
    void Feed(Job& job, Clock::time_point now) {
        if (job.phase != Phase::Active || now < job.notBefore) {
            return;
        }
        if (job.whole) {
            if (job.connections.empty()) {
                job.StartOver(/*keepSize=*/true);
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
        if (!whole && !probe && job.resumed && !job.validator.empty()) {
            c->headers.reset(curl_slist_append(nullptr, ("If-Range: " + job.validator).c_str()));
            if (!c->headers) {
                return false;
            }
            curl_easy_setopt(h, CURLOPT_HTTPHEADER, c->headers.get());
            c->ifRange = true;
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
        if (c.ifRange && StatusOf(h) == 200) {
            c.verdict = Verdict::Changed;  // the server no longer has the version we hold
            return false;
        }
        const AnswerVerdict verdict =
            c.whole ? ReadWholeAnswer(StatusOf(h), ContentLengthOf(h), job.plan.Size())
                    : ReadRangeAnswer(StatusOf(h), ContentRangeOf(h), ContentLengthOf(h), c.piece,
                                      job.plan.Size());
        switch (verdict.kind) {
            case AnswerVerdict::Accept:
                if (job.validator.empty() && !job.resumed) {
                    job.validator = ValidatorOf(h);  // of the first bytes this plan holds
                }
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
                    job.StartOver(/*keepSize=*/true);
                }
                return !verdict.size || LearnSize(c, *verdict.size);
            case AnswerVerdict::NeedWhole:
                c.verdict = Verdict::NeedWhole;
                return false;
            case AnswerVerdict::SizeChanged:
                c.verdict = Verdict::Changed;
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
        job.DropJournal();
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

    // Ends the item's run: the last figures, then the final state, then the completion. A
    // stopped item keeps its bytes for the next start; a failed one leaves nothing behind.
    void Finish(Job& job, DownloadState state) {
        const bool wasActive = job.phase == Phase::Active;
        Detach(job);
        if (wasActive) {
            if (state != DownloadState::Done) {  // a finished file is in place already
                EndRun(job, /*keepBytes=*/state == DownloadState::Stopped);
            }
            events_.OnProgress(job.id, Figures(job, Clock::now()));
        } else {
            CancelConnections(job, false);  // a size probe
        }
        events_.OnState(job.id, state);
        events_.OnCompleted(job.id);
    }

    // Ends the requests and the files of an item that was running and did not finish: its bytes
    // and their record stay when asked for and resumable, and go otherwise.
    void EndRun(Job& job, bool keepBytes) {
        CancelConnections(job, false);
        if (keepBytes) {
            RecordProgress(job);
        }
        const bool kept = keepBytes && job.journalFd >= 0;
        job.CloseJournal();
        if (job.fd >= 0) {
            ::close(job.fd);
            job.fd = -1;
        }
        if (!kept) {
            RemoveParts(job);
        }
    }

    static void RemoveParts(Job& job) {
        job.DropJournal();
        ::unlink(job.temp.c_str());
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
