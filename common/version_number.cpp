/*
 * Turns version text into one fixed-notation decimal, so "2.100" compares as 2.1; exponents are
 * refused.
 */
#include "version_number.h"

#include <charconv>
#include <cmath>

#include "common/text_helpers.h"

namespace tovrin {

std::optional<double> ParseVersion(std::string_view text) {
    text = TrimControls(text);
    double value = 0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    // Empty text, a partial parse such as "2.1beta", or an infinity or NaN gives none.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

}  // namespace tovrin
