/*
 * Reads a whole file, or only its first bytes up to a limit, into a string, and compares two files
 * byte for byte in equal-sized chunks. The two functions share no state.
 */
#include "file_bytes.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

namespace tovrin {

std::optional<std::string> ReadFileBytes(const std::filesystem::path& path, std::size_t limit) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        return std::nullopt;
    }
    // Opened with ate, tellg gives the file size. A failed tellg returns -1, which is clamped to 0
    // so the read asks for nothing.
    const auto size = static_cast<std::size_t>(std::max<std::streamoff>(0, in.tellg()));
    std::string bytes(std::min(size, limit), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (in.bad()) {
        return std::nullopt;
    }
    bytes.resize(static_cast<std::size_t>(in.gcount()));  // the file may have shrunk meanwhile
    return bytes;
}

bool SameFileBytes(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::ifstream x(a, std::ios::binary);
    std::ifstream y(b, std::ios::binary);
    std::vector<char> p(1 << 16);
    std::vector<char> q(p.size());
    // A short last read sets eof and failbit on that stream, which ends the loop after the last
    // chunks are compared. A stream that failed to open never enters it, so its eof stays false
    // and the result is false.
    while (x && y) {
        x.read(p.data(), static_cast<std::streamsize>(p.size()));
        y.read(q.data(), static_cast<std::streamsize>(q.size()));
        if (x.gcount() != y.gcount() ||
            std::memcmp(p.data(), q.data(), static_cast<std::size_t>(x.gcount())) != 0) {
            return false;
        }
    }
    return x.eof() && y.eof() && !x.bad() && !y.bad();
}

}  // namespace tovrin
