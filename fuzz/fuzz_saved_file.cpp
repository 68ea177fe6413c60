// The check of a downloaded file: any bytes are judged without harm, a JPEG's segments and scan
// data walked to their end whatever they claim.

#include <sstream>

#include "fuzz_input.h"
#include "queue/saved_file_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    (void)tovrin::LooksBroken(in, size);
    return 0;
}
