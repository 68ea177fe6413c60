#pragma once

#include <optional>
#include <string_view>

namespace tovrin {

// A program version as a decimal number ("2.100" is 2.1, so older than 2.79), blanks around it
// allowed; none when it is no number.
std::optional<double> ParseVersion(std::string_view text);

}  // namespace tovrin
