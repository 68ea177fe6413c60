// The Tencent video info answer: read as a video, or as one of the answers that are not.

#include "fuzz_input.h"
#include "media/tencent_video.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto answer =
        tovrin::ReadTencentInfo(std::string_view(reinterpret_cast<const char*>(data), size));
    if (answer.kind == tovrin::TencentInfoAnswer::Video) {
        for (const auto& keyId : answer.video.keyIds) {
            (void)tovrin::KeyIdFileName(keyId, "vid", answer.video.wholeFileName);
        }
    }
    return 0;
}
