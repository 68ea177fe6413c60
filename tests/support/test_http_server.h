#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for the tests and benchmarks: keep-alive, byte ranges,
// and every way a real server misbehaves (cut bodies, stalls, wrong lengths, ignored ranges),
// decided per request by a handler. Optionally it models a network: a delay before each
// response's first byte and a bandwidth limit per connection.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tovrin::test {

struct Request {
    std::string method;
    std::string path;  // without the query
    std::string target;
    std::map<std::string, std::string> headers;  // names in lower case
    int connection = 0;                          // which connection carried it, counted from 1

    std::string Header(const std::string& lowerName) const {
        const auto it = headers.find(lowerName);
        return it == headers.end() ? std::string() : it->second;
    }
};

struct Reply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool chunked = false;                      // Transfer-Encoding: chunked, no length
    std::optional<std::size_t> contentLength;  // the length to claim; body.size() when unset
    std::optional<std::size_t> cutAfter;       // close the connection after this many body bytes
    std::optional<std::size_t> stallAfter;     // pause after this many body bytes...
    std::chrono::milliseconds stallFor{0};     // ...for this long
    bool close = false;                        // close the connection after this response
    std::chrono::milliseconds headerDelay{0};  // wait before sending anything
    std::size_t dripBytesPerSecond = 0;        // send the body this slowly
    bool endless = false;                      // no length; after the body, filler for ever
    bool reset = false;                        // end a cut with a reset instead of a close
};

struct NetworkModel {
    std::chrono::milliseconds firstByteDelay{0};
    std::size_t bytesPerSecond = 0;  // per connection; 0 = unlimited
};

using Handler = std::function<Reply(const Request&)>;

// The answer of a server that keeps `body` at the request's path: 200, or 206 / 416 for a Range
// request when `ranges` is on (with a Last-Modified, kServedLastModified, as such servers name
// the version). With `maxPiece`, a 206 holds at most that many bytes (an honest Content-Range for
// the shorter piece), as CDNs that cap their answers do.
inline constexpr char kServedLastModified[] = "Wed, 21 Oct 2015 07:28:00 GMT";
Reply ServeBytes(const Request& request, std::string_view body, bool ranges = true,
                 std::size_t maxPiece = 0);

class TestHttpServer {
  public:
    explicit TestHttpServer(Handler handler, NetworkModel network = {});
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    std::uint16_t Port() const { return port_; }
    std::string Url(std::string_view path) const;
    std::vector<Request> Requests() const;
    int Connections() const { return connections_.load(); }

  private:
    void AcceptLoop();
    void Serve(int fd, int index);
    bool Send(int fd, std::string_view data, std::chrono::steady_clock::time_point& paceStart,
              std::size_t& paced, std::size_t bytesPerSecond);
    // Sleeps unless the server stops meanwhile; false when it does.
    bool Pause(std::chrono::milliseconds duration);

    Handler handler_;
    NetworkModel network_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    mutable std::mutex mutex_;
    std::vector<Request> requests_;
    std::vector<int> clients_;
    std::vector<std::thread> threads_;
    std::thread acceptor_;
};

}  // namespace tovrin::test
