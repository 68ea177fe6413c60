// The WeChat video player's answer: its play addresses and the file names made from them.

#include "core/queue_entry.h"
#include "fuzz_input.h"
#include "media/wechat_video.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (const auto& address :
         tovrin::ReadPlayAddresses(std::string_view(reinterpret_cast<const char*>(data), size))) {
        const auto entry = tovrin::MakeQueueEntry(address, tovrin::LastSegmentBeforeQuery(address));
        FUZZ_CHECK(entry.fileName.find('/') == std::string::npos);
    }
    return 0;
}
