#include "transfer.h"

#include "download/download_answer.h"

namespace tovrin {

namespace {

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

Validators ValidatorsOf(CURL* easy) {
    return {std::string(HeaderOf(easy, "ETag").value_or("")),
            std::string(HeaderOf(easy, "Last-Modified").value_or(""))};
}

// Bytes join those held only from the same version (the first accepted answer's, or the one an
// earlier run recorded): a server that ignores If-Range, or a file that changed between answers,
// starts the file over instead of splicing two versions. Pieces are joined only under a strong
// validator (RFC 9110, 15.3.7.3): a range answer without one turns the item into one request for
// the whole file.
bool SameVersion(Connection& c) {
    Job& job = *c.job;
    const Validators answer = ValidatorsOf(c.easy.get());
    if (!job.version) {
        if (!c.whole && answer.Strong().empty()) {
            c.verdict = Verdict::NeedWhole;
            return false;
        }
        job.version = answer;
        return true;
    }
    if (!job.version->Admit(answer)) {
        c.verdict = Verdict::Changed;
        return false;
    }
    return true;
}

std::optional<std::uint64_t> ContentLengthOf(CURL* easy) {
    curl_off_t length = -1;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    return length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length))
                       : std::nullopt;
}

// The file's size is known: bytes past it leave the plan, pieces asked beyond it shrink.
bool LearnSize(Connection& c, std::uint64_t size) {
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
        if (!other->whole) {
            other->piece = job.plan.ClampToSize(other->piece);
        }
    }
    return true;
}

// Called by libcurl with each block of a body; the first block comes after all headers.
std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self) {
    auto& c = *static_cast<Connection*>(self);
    Job& job = *c.job;
    const std::size_t length = size * count;
    if (!c.checked) {
        c.checked = true;
        if (!CheckAnswer(c)) {
            return 0;
        }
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
    if (wanted > 0 && !job.part.Write(data, wanted, c.next)) {
        c.verdict = Verdict::LocalError;
        return 0;
    }
    job.plan.MarkReceived(ByteRange{c.next, c.next + wanted});
    c.next += wanted;
    // A server that sends more than was asked is cut off at the end of the piece.
    return wanted == length ? length : 0;
}

}  // namespace

long StatusOf(CURL* easy) {
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

bool CheckAnswer(Connection& c) {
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
        case AnswerVerdict::Accept: {
            const bool sizeKnown = job.plan.Size().has_value();
            if (!SameVersion(c) || (verdict.size && !LearnSize(c, *verdict.size))) {
                return false;
            }
            if (verdict.range.end < c.piece.end) {
                // A shorter piece than asked (a server that caps its answers): the rest goes
                // back to be asked for again.
                job.plan.Give(ByteRange{verdict.range.end, c.piece.end});
                c.piece.end = verdict.range.end;
            }
            if (!sizeKnown && job.plan.Size()) {
                // The first answer: the other connections can now share what it would carry.
                c.piece = job.plan.SplitRunning(c.piece);
            }
            return true;
        }
        case AnswerVerdict::WholeFile:
            if (!c.whole) {
                // A request from byte 0 simply becomes the one request for the whole file.
                c.whole = true;
                c.piece = ByteRange{0, kOpenEnd};
                job.whole = true;
                job.cancelOthers = true;
                job.StartOver(/*keepSize=*/true);
            }
            return SameVersion(c) && (!verdict.size || LearnSize(c, *verdict.size));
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

std::unique_ptr<Connection> OpenTransfer(Job& job, bool whole, ByteRange piece,
                                         const DownloaderOptions& options) {
    auto c = std::make_unique<Connection>();
    c->easy.reset(curl_easy_init());
    if (!c->easy) {
        return nullptr;
    }
    c->job = &job;
    c->whole = whole;
    c->piece = piece;
    c->next = piece.begin;
    CURL* h = c->easy.get();
    ConfigureTransfer(h, options.userAgent, options.limits, c->error);
    curl_easy_setopt(h, CURLOPT_URL, job.request.url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 64L * 1024);
    curl_easy_setopt(h, CURLOPT_PRIVATE, c.get());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, c.get());
    if (!whole) {
        std::string range = std::to_string(piece.begin) + "-";
        if (piece.end != kOpenEnd) {
            range += std::to_string(piece.end - 1);
        }
        curl_easy_setopt(h, CURLOPT_RANGE, range.c_str());  // libcurl keeps a copy
    }
    const std::string standing = job.version ? job.version->Strong() : std::string();
    if (!whole && job.resumed && !standing.empty()) {
        c->headers.reset(curl_slist_append(nullptr, ("If-Range: " + standing).c_str()));
        if (!c->headers) {
            return nullptr;
        }
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, c->headers.get());
        c->ifRange = true;
    }
    return c;
}

}  // namespace tovrin
