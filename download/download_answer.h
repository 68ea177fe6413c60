#pragma once

// Reading a server's answer to one request of a segmented download: whether its body belongs in
// the file, and where. Pure: the transfer code hands in the status and headers and acts on the
// verdict.

#include <cstdint>
#include <optional>
#include <string_view>

#include "download/segment_plan.h"

namespace tovrin {

// "bytes FIRST-LAST/SIZE" or "bytes */SIZE"; SIZE may be "*".
struct ContentRange {
    std::optional<ByteRange> range;
    std::optional<std::uint64_t> size;
    bool operator==(const ContentRange&) const = default;
};
std::optional<ContentRange> ParseContentRange(std::string_view value);

// Client errors other than time-outs and rate limits will not change on a retry.
bool IsPermanentStatus(long status);

struct AnswerVerdict {
    enum Kind {
        Accept,       // the body is the bytes of `range` (of a file of `size`, when known)
        WholeFile,    // a 200 to a request from byte 0: the body is the whole file
        NeedWhole,    // the server will not serve this range: fetch the file in one request
        SizeChanged,  // the file is not the one whose bytes we hold: start it over
        Retry,        // a failure worth another try
        Fail,         // the server refuses the file
    } kind;
    ByteRange range{};
    std::optional<std::uint64_t> size;
    bool operator==(const AnswerVerdict&) const = default;
};

// The answer to a request for the bytes `asked` (end UINT64_MAX: open-ended) of a file whose size
// may be known already. A shorter piece than asked is accepted; the caller asks again for the
// rest. `contentLength` is the length of a 200's body, when the server stated one.
AnswerVerdict ReadRangeAnswer(long status, const std::optional<ContentRange>& contentRange,
                              std::optional<std::uint64_t> contentLength, ByteRange asked,
                              std::optional<std::uint64_t> knownSize);

// The answer to the one request for a whole file (the server serves no ranges).
AnswerVerdict ReadWholeAnswer(long status, std::optional<std::uint64_t> contentLength,
                              std::optional<std::uint64_t> knownSize);

}  // namespace tovrin
