#pragma once

// Cutting one fuzz input into the several texts a target needs: pieces are separated by a zero
// byte, and a missing piece is empty text.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tovrin::fuzz {

class Pieces {
  public:
    Pieces(const std::uint8_t* data, std::size_t size)
        : rest_(reinterpret_cast<const char*>(data), size) {}

    std::string_view Next() {
        const auto zero = rest_.find('\0');
        const std::string_view piece = rest_.substr(0, zero);
        rest_.remove_prefix(zero == std::string_view::npos ? rest_.size() : zero + 1);
        return piece;
    }
    std::string_view Rest() const { return rest_; }

  private:
    std::string_view rest_;
};

}  // namespace tovrin::fuzz

// Aborts (so that the fuzzer keeps the input) when a property does not hold.
#define FUZZ_CHECK(condition) \
    do {                      \
        if (!(condition)) {   \
            __builtin_trap(); \
        }                     \
    } while (false)
