// A local server that behaves like a distant one: a delay before every response's first byte and
// a bandwidth limit per connection, with ranges and keep-alive. It serves the benchmark's files
// (made from a seed, so every run serves the same bytes) and can cut a share of its responses
// mid-body. Prints its port, then serves until its standard input closes.
//
// usage: bench_net_server MANIFEST DIGESTS [--latency-ms N] [--bytes-per-second N]
//                         [--cut-percent N] [--stall-percent N] [--page FILE]
// FILE is served at /s/<name> for any name, every "{ORIGIN}" in it replaced by this server's
// origin and every "{TITLE}" by the name; /mp/videoplayer names the manifest's first video. A
// stalled response stops mid-body for 30 s.
// MANIFEST lines: "<path> <size> <seed>"; DIGESTS is written: "<path> <sha256 hex>" per file.

#include <openssl/sha.h>
#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>

#include "support/test_http_server.h"

using tovrin::test::NetworkModel;
using tovrin::test::Reply;
using tovrin::test::Request;
using tovrin::test::ServeBytes;
using tovrin::test::TestHttpServer;

namespace {

// Random bytes that stand for a file of their kind: a video that begins as one, or a JPEG picture
// whole from its start to its end mark (random scan data), so that the program's check of saved
// files by their content passes them.
std::string MakeBytes(std::size_t size, unsigned seed, const std::string& path) {
    std::mt19937_64 random(seed);
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; i += 8) {
        const std::uint64_t word = random();
        std::memcpy(&bytes[i], &word, std::min<std::size_t>(8, size - i));
    }
    if (path.ends_with(".mp4")) {
        const std::string_view magic(
            "\0\0\0\x18"
            "ftypmp42",
            12);
        bytes.replace(0, std::min(size, magic.size()),
                      magic.substr(0, std::min(size, magic.size())));
        return bytes;
    }
    // Start of image, an empty APP0, an empty start of scan, then scan data free of markers.
    const std::string_view head("\xFF\xD8\xFF\xE0\x00\x02\xFF\xDA\x00\x02", 10);
    if (size < head.size() + 2) {
        return bytes;
    }
    std::replace(bytes.begin(), bytes.end(), '\xFF', '\xFE');
    bytes.replace(0, head.size(), head);
    bytes[size - 2] = '\xFF';
    bytes[size - 1] = '\xD9';
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: %s MANIFEST DIGESTS [--latency-ms N] [--bytes-per-second N] "
                     "[--cut-percent N]\n",
                     argv[0]);
        return 2;
    }
    NetworkModel network{std::chrono::milliseconds(30), 2'000'000};
    int cutPercent = 0;
    int stallPercent = 0;
    std::string pageFile;
    for (int i = 3; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const long value = std::strtol(argv[i + 1], nullptr, 10);
        if (option == "--latency-ms") {
            network.firstByteDelay = std::chrono::milliseconds(value);
        } else if (option == "--bytes-per-second") {
            network.bytesPerSecond = static_cast<std::size_t>(value);
        } else if (option == "--cut-percent") {
            cutPercent = static_cast<int>(value);
        } else if (option == "--stall-percent") {
            stallPercent = static_cast<int>(value);
        } else if (option == "--page") {
            pageFile = argv[i + 1];
        }
    }
    std::map<std::string, std::string> files;
    std::ifstream manifest(argv[1]);
    std::string path;
    std::size_t size = 0;
    unsigned seed = 0;
    std::ofstream digests(argv[2]);
    while (manifest >> path >> size >> seed) {
        files[path] = MakeBytes(size, seed, path);
        unsigned char digest[SHA256_DIGEST_LENGTH];
        SHA256(reinterpret_cast<const unsigned char*>(files[path].data()), size, digest);
        digests << path << ' ';
        for (const unsigned char byte : digest) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", byte);
            digests << hex;
        }
        digests << '\n';
    }
    digests.close();
    std::mutex mutex;
    std::mt19937 random(12345);
    std::string page;
    TestHttpServer server(
        [&](const Request& request) {
            if (request.path.starts_with("/s/")) {
                std::lock_guard lock(mutex);
                std::string named = page;
                for (auto at = named.find("{TITLE}"); at != std::string::npos;
                     at = named.find("{TITLE}")) {
                    named.replace(at, 7, request.path.substr(3));
                }
                return Reply{.body = named};
            }
            if (request.path == "/mp/videoplayer") {
                // The WeChat video player's answer: the first video of the manifest.
                for (const auto& [name, bytes] : files) {
                    if (name.ends_with(".mp4")) {
                        return Reply{.body = "{\"url_info\":[{\"url\":\"http://" +
                                             request.Header("host") + name + "?sign=1\"}]}"};
                    }
                }
            }
            const auto it = files.find(request.path);
            if (it == files.end()) {
                return Reply{.status = 404};
            }
            Reply reply = ServeBytes(request, it->second);
            if (reply.body.size() > 1 && request.method == "GET") {
                std::lock_guard lock(mutex);
                const int dice = static_cast<int>(random() % 100);
                if (dice < cutPercent) {
                    reply.cutAfter = random() % reply.body.size();
                } else if (dice < cutPercent + stallPercent) {
                    reply.stallAfter = random() % reply.body.size();
                    reply.stallFor = std::chrono::seconds(30);
                }
            }
            return reply;
        },
        network);
    if (!pageFile.empty()) {
        std::ifstream in(pageFile, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        std::lock_guard lock(mutex);
        page = text.str();
        const std::string origin = server.Url("");
        for (auto at = page.find("{ORIGIN}"); at != std::string::npos; at = page.find("{ORIGIN}")) {
            page.replace(at, 8, origin);
        }
    }
    std::printf("%u\n", server.Port());
    std::fflush(stdout);
    // Each line read is answered with the number of requests served so far.
    std::string line;
    while (std::getline(std::cin, line)) {
        std::printf("%zu\n", server.Requests().size());
        std::fflush(stdout);
    }
    return 0;
}
