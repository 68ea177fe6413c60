#pragma once

// What the download engine's worker keeps of an item and of each of its requests. Internal to
// the downloader: only its worker (download_engine.cpp) and its transfers (transfer.cpp) use it.

#include <curl/curl.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "download/download_types.h"
#include "download/part_file.h"
#include "download/retry_policy.h"
#include "download/segment_plan.h"
#include "platform/curl_transfer.h"

namespace tovrin {

using Clock = DownloadClock;
constexpr std::uint64_t kOpenEnd = UINT64_MAX;

struct Job;

// Why a request ended early, when the transfer code decided it. Changed: the file is not the one
// whose bytes we hold (another size, or a validator the server no longer matches).
enum class Verdict { None, NeedWhole, Changed, Retry, Refused, TooLarge, LocalError };

// One request: a byte range of a file, the whole file (a server without ranges), or one byte
// that tells the size of a file still waiting for a slot.
struct Connection {
    Job* job = nullptr;
    HeaderList headers;  // before `easy`: the handle is freed first
    EasyHandle easy;
    bool whole = false;      // no Range header: the whole body from byte 0
    bool ifRange = false;    // the range is wanted only from the version of the file we hold
    ByteRange piece;         // range requests: the bytes asked for
    std::uint64_t next = 0;  // the next byte this request will write
    bool checked = false;    // status and headers looked at
    Verdict verdict = Verdict::None;
    char error[CURL_ERROR_SIZE] = {};
};

enum class Phase { Idle, Waiting, Active };

// What tells one version of a file from another, as an answer gave them. Ranges are joined only
// under the same ones: an answer whose ETag or Last-Modified differs from those of the bytes
// already held means another version, and the file starts over.
struct Validators {
    std::string etag;          // as sent, "W/" included; empty when none
    std::string lastModified;  // empty when none

    // What may stand for the bytes in a later run and in If-Range: a strong ETag, else the
    // Last-Modified date; empty when neither (a weak ETag counts as none).
    std::string Strong() const {
        return !etag.empty() && !etag.starts_with("W/") ? etag : lastModified;
    }
    // The validators a record kept (its Strong()).
    static Validators Standing(const std::string& strong) {
        return strong.starts_with('"') ? Validators{strong, {}} : Validators{{}, strong};
    }
    // Whether an answer with `other` may add to bytes held under these: each validator these
    // name must be the same there.
    bool Admit(const Validators& other) const {
        return (etag.empty() || etag == other.etag) &&
               (lastModified.empty() || lastModified == other.lastModified);
    }
};

struct Job {
    Job(DownloadId itemId, DownloadRequest itemRequest, const DownloaderOptions& engineOptions,
        const std::string& run)
        : id(itemId),
          request(std::move(itemRequest)),
          options(engineOptions),
          part(request.localFile, run),
          plan(NewPlan()) {}

    SegmentPlan NewPlan() const { return SegmentPlan(Connections(), options.minShare); }
    // Every byte received is forgotten, and with them the record a later run would trust; a file
    // that changed forgets its size too.
    void StartOver(bool keepSize) {
        if (keepSize) {
            plan.Reset();
        } else {
            plan = NewPlan();
        }
        version.reset();
        resumed = false;
        part.ForgetRecord();
    }
    unsigned Connections() const { return std::clamp(request.connections, 1u, 10u); }
    // Waiting items are taken higher priority first, then in the order added (ids grow).
    std::pair<int, DownloadId> QueueKey() const {
        return {-static_cast<int>(request.priority), id};
    }

    DownloadId id;
    DownloadRequest request;
    const DownloaderOptions& options;
    // The bytes until the file is whole, and the record of which have arrived; no two items
    // write one file at once.
    PartFile part;
    SegmentPlan plan;
    // Of the version whose bytes the plan holds: the first accepted answer's, or the record's.
    std::optional<Validators> version;
    bool resumed = false;  // the plan holds an earlier run's bytes: requests carry If-Range
    Clock::time_point lastJournal;
    Phase phase = Phase::Idle;
    bool whole = false;         // the server serves no ranges: one request for the whole file
    bool cancelOthers = false;  // a range request has turned into the whole-file request
    std::vector<std::unique_ptr<Connection>> connections;
    RetryState tries;
    Clock::time_point notBefore;
    Clock::time_point startedAt;
    Clock::time_point lastEmit;
    std::uint64_t lastEmitBytes = 0;
    double speed = 0;
};

}  // namespace tovrin
