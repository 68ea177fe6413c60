// The Tencent video key answer.

#include "fuzz_input.h"
#include "media/tencent_video.h"

// Only crash-freedom is checked here: whatever the key reader returns is discarded, so no property
// of it is asserted.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)tovrin::ReadTencentKey(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
