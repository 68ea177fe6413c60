// The update server's descriptor and its version: any answer reads without harm, and a version
// that reads is a finite number.

#include <cmath>

#include "common/version_number.h"
#include "fuzz_input.h"
#include "update/update_descriptor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto descriptor = tovrin::ParseUpdateDescriptor(text)) {
        if (const auto version = tovrin::ParseVersion(descriptor->version)) {
            FUZZ_CHECK(std::isfinite(*version));
        }
    }
    if (const auto version = tovrin::ParseVersion(text)) {
        FUZZ_CHECK(std::isfinite(*version));
    }
    return 0;
}
