// The QQ Music song answer.

#include "fuzz_input.h"
#include "media/voices_and_songs.h"

// Any bytes are passed as the answer text. The result is dropped, so only a crash counts.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)tovrin::ReadSongPlayAddress(std::string_view(reinterpret_cast<const char*>(data), size),
                                      1);
    return 0;
}
