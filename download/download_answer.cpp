/*
 * Decides what a server's answer to one request of a segmented download means for the file.
 * ParseContentRange turns a Content-Range header into an optional half-open byte range and an
 * optional total size. ReadRangeAnswer weighs that header, the status and the stated length
 * against the bytes asked for and any size learnt before; ReadWholeAnswer does the same for the
 * single whole-file request. Both use IsPermanentStatus to tell failures to give up on from those
 * worth retrying.
 */
#include "download_answer.h"

#include <algorithm>
#include <charconv>

namespace tovrin {

namespace {

// The whole text must be decimal digits; empty text, a sign, trailing characters or a value past
// 2^64-1 give none.
std::optional<std::uint64_t> ParseNumber(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Only two known values that disagree count as a change; an unknown on either side never does.
bool Differs(std::optional<std::uint64_t> a, std::optional<std::uint64_t> b) {
    return a && b && *a != *b;
}

}  // namespace

std::optional<ContentRange> ParseContentRange(std::string_view value) {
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
        if (dash == std::string_view::npos) {
            return std::nullopt;
        }
        const auto first = ParseNumber(span.substr(0, dash));
        const auto last = ParseNumber(span.substr(dash + 1));
        // In "bytes 0-1000/1000" the last byte 1000 lies outside a 1000-byte file, so the header
        // is refused.
        if (!first || !last || *last < *first || (result.size && *last >= *result.size)) {
            return std::nullopt;
        }
        result.range = ByteRange{*first, *last + 1};
    }
    return result;
}

bool IsPermanentStatus(long status) {
    return status >= 400 && status < 500 && status != 408 && status != 425 && status != 429;
}

AnswerVerdict ReadRangeAnswer(long status, const std::optional<ContentRange>& contentRange,
                              std::optional<std::uint64_t> contentLength, ByteRange asked,
                              std::optional<std::uint64_t> knownSize) {
    if (status == 200) {
        // The server ignored the range. From byte 0 the body simply is the file.
        if (asked.begin != 0) {
            // A full body cannot fill a piece that starts later.
            return {AnswerVerdict::NeedWhole};
        }
        if (Differs(contentLength, knownSize)) {
            return {AnswerVerdict::SizeChanged};
        }
        // The size stays unknown when the server stated no length.
        return {AnswerVerdict::WholeFile, {}, contentLength};
    }
    if (status == 206) {
        // Without both a span and a total size the piece can be neither placed nor checked against
        // the known size.
        if (!contentRange || !contentRange->range || !contentRange->size) {
            return {AnswerVerdict::NeedWhole};
        }
        if (Differs(contentRange->size, knownSize)) {
            return {AnswerVerdict::SizeChanged};
        }
        const ByteRange got = *contentRange->range;
        if (got.begin != asked.begin) {
            return {AnswerVerdict::NeedWhole};  // another piece than asked
        }
        // A longer piece is cut to the asked end: asked {100,200}, got {100,300} accepts
        // {100,200}; a shorter one keeps its own end.
        return {AnswerVerdict::Accept, ByteRange{got.begin, std::min(got.end, asked.end)},
                contentRange->size};
    }
    if (status == 416) {
        // Asked beyond the end: only the size is news.
        if (contentRange && contentRange->size) {
            if (Differs(contentRange->size, knownSize)) {
                return {AnswerVerdict::SizeChanged};
            }
            // An empty range at the asked start: no body to write, only the size to learn.
            return {AnswerVerdict::Accept, ByteRange{asked.begin, asked.begin}, contentRange->size};
        }
        return {AnswerVerdict::NeedWhole};
    }
    // Any other status: 404 fails for good, while 500 or 503 gets another try.
    return {IsPermanentStatus(status) ? AnswerVerdict::Fail : AnswerVerdict::Retry};
}

AnswerVerdict ReadWholeAnswer(long status, std::optional<std::uint64_t> contentLength,
                              std::optional<std::uint64_t> knownSize) {
    if (status == 200) {
        if (Differs(contentLength, knownSize)) {
            return {AnswerVerdict::SizeChanged};
        }
        return {AnswerVerdict::WholeFile, {}, contentLength};
    }
    // Any non-200 here, a 206 included, is judged only by IsPermanentStatus.
    return {IsPermanentStatus(status) ? AnswerVerdict::Fail : AnswerVerdict::Retry};
}

}  // namespace tovrin
