// The text and URL helpers on any text: no crash, and the properties their callers rely on.

#include "common/text_helpers.h"
#include "core/queue_entry.h"
#include "fuzz_input.h"

// Two markers and then the text are taken from the input in turn; an empty marker skips the checks
// that need one, and every FUZZ_CHECK below names a property the helpers must keep on any text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tovrin::fuzz::Pieces pieces(data, size);
    const std::string_view start = pieces.Next();
    const std::string_view end = pieces.Next();
    const std::string_view text = pieces.Rest();
    using namespace tovrin;
    if (!start.empty() && !end.empty()) {
        // Every piece ExtractBetween returns must still carry both markers at its ends.
        for (const auto& piece : ExtractBetween(text, start, end)) {
            FUZZ_CHECK(piece.starts_with(start) && piece.ends_with(end));
        }
    }
    if (!start.empty()) {
        (void)SplitByDelimiter(text, start);
        const StringList split = SplitIntoList(text, start);
        std::string joined;
        for (std::size_t i = 0; i < split.size(); ++i) {
            joined += (i > 0 ? std::string(start) : "") + split[i];
        }
        // Rejoining the parts with the marker between them must give back the text byte for byte.
        FUZZ_CHECK(joined == text);
        (void)ReplaceMany(text, {start, end}, {end}, size % 2 == 0);
    }
    const std::string safe = SafeFileName(text);
    // No path separator, wildcard, quote, pipe or dot may survive in a safe file name.
    FUZZ_CHECK(safe.find_first_of("\\/:*?\"<>|.") == std::string::npos);
    const std::string entry = SafeEntryFileName(text);
    // An entry name is never empty, is one path component, is never a dot name and is at most 200
    // bytes, whatever the input.
    FUZZ_CHECK(!entry.empty() && entry.find('/') == std::string::npos && entry != "." &&
               entry != ".." && entry.size() <= 200);
    (void)CleanJsonUrl(text, start, end);
    (void)ImageFileName(static_cast<int>(size), text);
    (void)LastSegmentBeforeQuery(text);
    (void)LastPathSegment(text);
    (void)IsArticleUrl(text);
    // Sanitizing must yield valid UTF-8 on any input; cutting is checked only on valid input, with
    // the start marker's length as the limit.
    FUZZ_CHECK(IsValidUtf8(SanitizeUtf8(text)));
    if (IsValidUtf8(text)) {
        FUZZ_CHECK(IsValidUtf8(CutUtf8(text, start.size())));
    }
    (void)DelimitedSplit(text, start.empty() ? ',' : start.front());
    // Lowering ASCII letters must not change the length.
    FUZZ_CHECK(LowerAscii(text).size() == text.size());
    (void)TrimControls(text);
    return 0;
}
