/*
 * Serves HTTP/1.1 on a loopback port for tests. The constructor binds a free port and starts an
 * accept thread, which runs Serve on a thread of its own for each connection. Serve reads request
 * heads, records each in requests_ under mutex_ and asks the handler for a Reply. It then writes
 * head and body through Send, which paces bytes to a bandwidth, and applies the Reply's delays,
 * stalls, cuts, chunking and endless filler. ServeBytes is a ready-made reply for a file with
 * optional byte ranges. The destructor sets stopping_ and shuts down sockets so every blocked
 * thread wakes and returns before it is joined.
 */
#include "test_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <stdexcept>

namespace tovrin::test {

namespace {

// Goes through unsigned char because tolower on a negative char is undefined; header names are
// stored lower-cased so Request::Header can find them by lower-case name.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Strips spaces and tabs at the front of a header value, and spaces, tabs or a stray carriage
// return at the back.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

// Phrase for the status line; a status not listed still gets a word, so the line always has three
// parts.
const char* Reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 206:
            return "Partial Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 404:
            return "Not Found";
        case 416:
            return "Range Not Satisfiable";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

// Reads one request head; false when the peer closed or sent garbage.
bool ReadRequest(int fd, std::string& buffer, Request& request) {
    std::size_t end;
    // Receives until the blank line that ends a head arrives; bytes past it stay in buffer for the
    // next request on the same connection, which is why buffer outlives the call.
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
        char chunk[4096];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) {
            return false;
        }
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
    const std::string head = buffer.substr(0, end);
    buffer.erase(0, end + 4);
    std::size_t lineEnd = head.find("\r\n");
    const std::string line = head.substr(0, lineEnd);
    // Both spaces of the request line must exist: for example, "GET /a?b=1 HTTP/1.1" gives method
    // GET, target /a?b=1 and path /a.
    const auto sp1 = line.find(' ');
    const auto sp2 = line.find(' ', sp1 + 1);
    if (sp1 == std::string::npos || sp2 == std::string::npos) {
        return false;
    }
    request.method = line.substr(0, sp1);
    request.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    request.path = request.target.substr(0, request.target.find('?'));
    request.headers.clear();
    // Each further line of the head is a header; lines without a colon are skipped, and a repeated
    // name keeps its last value.
    while (lineEnd != std::string::npos) {
        const std::size_t from = lineEnd + 2;
        lineEnd = head.find("\r\n", from);
        const std::string_view header = std::string_view(head).substr(
            from, lineEnd == std::string::npos ? std::string::npos : lineEnd - from);
        const auto colon = header.find(':');
        if (colon != std::string_view::npos) {
            request.headers[Lower(std::string(header.substr(0, colon)))] =
                std::string(Trim(header.substr(colon + 1)));
        }
    }
    return true;
}

}  // namespace

Reply ServeBytes(const Request& request, std::string_view body, bool ranges, std::size_t maxPiece) {
    Reply reply;
    if (ranges) {
        // As a server that serves ranges does: it names the version, so ranges can be joined.
        reply.headers.emplace_back("Last-Modified", kServedLastModified);
    }
    const std::string range = request.Header("range");
    // Without ranges, or without a bytes= Range, the whole body goes out as 200; Accept-Ranges is
    // advertised only when ranges are on.
    if (!ranges || !range.starts_with("bytes=")) {
        reply.body = body;
        if (ranges) {
            reply.headers.emplace_back("Accept-Ranges", "bytes");
        }
        return reply;
    }
    const std::string_view wanted = std::string_view(range).substr(6);
    const auto dash = wanted.find('-');
    std::uint64_t first = 0;
    std::uint64_t last = body.empty() ? 0 : body.size() - 1;
    // from_chars leaves a value unchanged when it cannot parse, so "bytes=4-" keeps last at the
    // final byte.
    std::from_chars(wanted.data(), wanted.data() + dash, first);
    if (dash + 1 < wanted.size()) {
        std::from_chars(wanted.data() + dash + 1, wanted.data() + wanted.size(), last);
    }
    // A start at or past the end cannot be served; this covers every range on an empty body too,
    // so body.size() - 1 below never wraps.
    if (first >= body.size()) {
        reply.status = 416;
        reply.headers.emplace_back("Content-Range", "bytes */" + std::to_string(body.size()));
        return reply;
    }
    // The end is clamped to the body, then to maxPiece bytes from first: first 4 with maxPiece 3
    // gives last 6.
    last = std::min<std::uint64_t>(last, body.size() - 1);
    if (maxPiece != 0) {
        last = std::min<std::uint64_t>(last, first + maxPiece - 1);
    }
    reply.status = 206;
    reply.headers.emplace_back("Content-Range", "bytes " + std::to_string(first) + "-" +
                                                    std::to_string(last) + "/" +
                                                    std::to_string(body.size()));
    reply.body = body.substr(first, last - first + 1);
    return reply;
}

// The zeroed address leaves port 0, so the kernel picks a free port, read back through getsockname
// into port_. The accept thread starts only afterwards, so Port and Url are valid once
// construction returns.
TestHttpServer::TestHttpServer(Handler handler, NetworkModel network)
    : handler_(std::move(handler)), network_(network) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 128) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        throw std::runtime_error("test server: cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { AcceptLoop(); });
}

// Order matters. stopping_ comes first, then shutting down the listener wakes a blocked accept4.
// Joining the acceptor stops threads_ and clients_ from growing. Shutting down each client wakes
// recv or send in Serve. Only then are those threads joined.
TestHttpServer::~TestHttpServer() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    ::close(listener_);
    {
        std::lock_guard lock(mutex_);
        // Under the lock because each Serve removes its own fd from clients_ as it ends.
        for (const int fd : clients_) {
            ::shutdown(fd, SHUT_RDWR);
        }
    }
    for (auto& thread : threads_) {
        thread.join();
    }
}

std::string TestHttpServer::Url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<Request> TestHttpServer::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void TestHttpServer::AcceptLoop() {
    while (!stopping_) {
        // Once the listener is shut down accept4 fails, and the loop ends only if stopping_ is
        // set; other failures are retried.
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (stopping_) {
                return;
            }
            continue;
        }
        const int yes = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        // Connection numbers start at 1 and are what Request::connection reports.
        const int index = ++connections_;
        std::lock_guard lock(mutex_);
        clients_.push_back(fd);
        threads_.emplace_back([this, fd, index] { Serve(fd, index); });
    }
}

// Sends paced to the modelled bandwidth of one connection: each slice leaves when the bytes
// before it would have, and the last byte no earlier than size / bandwidth after the first.
bool TestHttpServer::Send(int fd, std::string_view data,
                          std::chrono::steady_clock::time_point& paceStart, std::size_t& paced,
                          std::size_t bytesPerSecond) {
    // Slice size is the whole data when unpaced and single bytes below 100 B/s. Otherwise it is a
    // thousandth of the rate, at least 512: 1,000,000 B/s gives 1000-byte slices, 50,000 B/s gives
    // 512.
    const std::size_t slice = bytesPerSecond == 0 ? data.size()
                              : bytesPerSecond < 100
                                  ? 1
                                  : std::max<std::size_t>(bytesPerSecond / 1000, 512);
    while (!data.empty()) {
        // Checked before each slice so that stopping ends a slow or endless send.
        if (stopping_) {
            return false;
        }
        const std::size_t n = std::min(slice, data.size());
        const ssize_t sent = ::send(fd, data.data(), n, MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(sent));
        paced += static_cast<std::size_t>(sent);
        if (bytesPerSecond != 0) {
            // Sleeps until the total sent would have taken that long at the rate, from paceStart:
            // 2048 bytes at 1024 B/s wakes 2 s after start. paced and paceStart are references, so
            // the next call continues the same schedule.
            std::this_thread::sleep_until(
                paceStart + std::chrono::microseconds(paced * 1000000 / bytesPerSecond));
        }
    }
    return true;
}

// Polls every 10 ms, so a stop ends the wait within about that long.
bool TestHttpServer::Pause(std::chrono::milliseconds duration) {
    const auto until = std::chrono::steady_clock::now() + duration;
    while (!stopping_ && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return !stopping_;
}

void TestHttpServer::Serve(int fd, int index) {
    std::string buffer;
    Request request;
    // A connection carries requests one after another until the peer closes, a head is malformed,
    // a send fails, or a reply is cut or closing.
    while (!stopping_ && ReadRequest(fd, buffer, request)) {
        request.connection = index;
        {
            std::lock_guard lock(mutex_);
            // Recorded before the handler runs, so Requests lists it even if no reply is ever
            // sent.
            requests_.push_back(request);
        }
        const Reply reply = handler_(request);
        std::string head =
            "HTTP/1.1 " + std::to_string(reply.status) + " " + Reason(reply.status) + "\r\n";
        for (const auto& [name, value] : reply.headers) {
            head += name + ": " + value + "\r\n";
        }
        // Only one framing is used: chunked sends no length, endless marks its end by closing, and
        // otherwise Content-Length is sent, which contentLength can make disagree with the body.
        if (reply.chunked) {
            head += "Transfer-Encoding: chunked\r\n";
        } else if (reply.endless) {
            head += "Connection: close\r\n";
        } else {
            head += "Content-Length: " +
                    std::to_string(reply.contentLength.value_or(reply.body.size())) + "\r\n";
        }
        if (reply.close) {
            head += "Connection: close\r\n";
        }
        head += "\r\n";

        std::string body = reply.body;
        // HEAD keeps the head, with the body's length, but sends no body bytes.
        if (request.method == "HEAD") {
            body.clear();
        } else if (reply.chunked) {
            std::string framed;
            // Chunks of 8192 bytes, each preceded by its size in hex, then a zero-size chunk:
            // 10000 bytes become a 2000 chunk, a 710 chunk and 0.
            for (std::size_t at = 0; at < body.size(); at += 8192) {
                const std::size_t n = std::min<std::size_t>(8192, body.size() - at);
                char size[32];
                std::snprintf(size, sizeof size, "%zx\r\n", n);
                framed += size;
                framed.append(body, at, n);
                framed += "\r\n";
            }
            body = framed + "0\r\n\r\n";
        }
        std::size_t bodyEnd = body.size();
        bool cut = false;
        // cutAfter counts bytes of the framed body, chunk sizes included; a cut at or past its
        // length has no effect.
        if (reply.cutAfter && *reply.cutAfter < bodyEnd) {
            bodyEnd = *reply.cutAfter;
            cut = true;
        }

        // firstByteDelay is a plain sleep that a stop does not interrupt, unlike headerDelay.
        std::this_thread::sleep_for(network_.firstByteDelay);
        if (!Pause(reply.headerDelay)) {
            break;
        }
        // The head always goes at the network rate and the body at dripBytesPerSecond when set. A
        // drip restarts the schedule after the head so the body's rate counts from its own first
        // byte; otherwise head and body share one schedule.
        const std::size_t pace =
            reply.dripBytesPerSecond != 0 ? reply.dripBytesPerSecond : network_.bytesPerSecond;
        auto paceStart = std::chrono::steady_clock::now();
        std::size_t paced = 0;
        bool ok = Send(fd, head, paceStart, paced, network_.bytesPerSecond);
        if (reply.dripBytesPerSecond != 0) {
            paceStart = std::chrono::steady_clock::now();
            paced = 0;
        }
        std::size_t at = 0;
        // A stall sends the first stallAfter bytes, pauses, then sends the rest up to bodyEnd; a
        // stall at or past bodyEnd is ignored.
        if (ok && reply.stallAfter && *reply.stallAfter < bodyEnd) {
            ok = Send(fd, std::string_view(body).substr(0, *reply.stallAfter), paceStart, paced,
                      pace);
            at = *reply.stallAfter;
            ok = ok && Pause(reply.stallFor);
        }
        ok =
            ok && Send(fd, std::string_view(body).substr(at, bodyEnd - at), paceStart, paced, pace);
        const std::string filler(8192, 'x');
        // Endless replies then send 8192-byte filler until a send fails or the server stops.
        while (ok && reply.endless) {
            ok = Send(fd, filler, paceStart, paced, pace);
        }
        if (cut && reply.reset) {
            // A zero linger time makes the close below send a reset.
            const linger abort{1, 0};  // closing now sends a reset
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        }
        if (!ok || cut || reply.close) {
            break;
        }
    }
    // The fd leaves clients_ under the lock before it is closed, so the destructor never shuts
    // down an fd number that was closed and reused.
    std::lock_guard lock(mutex_);
    clients_.erase(std::remove(clients_.begin(), clients_.end(), fd), clients_.end());
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

}  // namespace tovrin::test
