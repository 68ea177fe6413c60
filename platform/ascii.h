#pragma once

#include <string_view>

namespace tovrin {

// Equal but for the letter case of A to Z: the case-insensitive names of files and resources.
inline bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
    const auto fold = [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (fold(a[i]) != fold(b[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace tovrin
