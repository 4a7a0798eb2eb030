#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// A small HTTP server on 127.0.0.1 (ephemeral port) for the network tests. It
// records the exact bytes of every request and answers as the test's handler
// says: at once, late, never, cut short, drop by drop or without end.
namespace velmora::test {

struct Reply {
    // KeepOpen: the connection stays for the next request, which the
    // handler answers in turn.
    enum class Then { Close, Hold, Endless, Drip, KeepOpen };
    Reply(std::string b = {}, int delay = 0, Then t = Then::Close, int drip = 0,
          std::string dripBytes = {})
        : bytes(std::move(b)),
          delayMs(delay),
          then(t),
          dripMs(drip),
          dripText(std::move(dripBytes)) {}

    std::string bytes;  // sent first
    int delayMs = 0;    // before sending anything
    Then then = Then::Close;
    int dripMs = 0;  // Drip: one byte of dripText every dripMs
    std::string dripText;

    // Sends nothing and holds the connection, so the client waits until it gives up or the server
    // stops.
    static Reply Silent() { return Reply("", 0, Then::Hold); }
};

// A complete answer with Content-Length and "Connection: close".
inline std::string HttpAnswer(int status, std::string_view body, std::string_view extra = "") {
    // Only 200 and 404 get their usual reason phrase; any other code gets the word "Status".
    std::string reason = status == 200 ? "OK" : status == 404 ? "Not Found" : "Status";
    return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n" + std::string(extra) +
           "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
           std::string(body);
}

inline std::string Redirect(int status, std::string_view location) {
    return HttpAnswer(status, "moved", "Location: " + std::string(location) + "\r\n");
}

class LoopbackServer {
public:
    using Handler = std::function<Reply(const std::string& request)>;

    explicit LoopbackServer(Handler handler) : handler_(std::move(handler)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system choose a free port; getsockname then reads back the port it
        // chose.
        addr.sin_port = 0;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listener_, 128);
        socklen_t len = sizeof addr;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        acceptor_ = std::thread([this] { AcceptLoop(); });
    }

    ~LoopbackServer() { Stop(); }

    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int Port() const { return port_; }
    std::string Url(std::string_view path = "/") const {
        return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
    }

    std::vector<std::string> Requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::string LastRequest() const {
        std::lock_guard lock(mutex_);
        return requests_.empty() ? std::string() : requests_.back();
    }
    int Accepted() const { return accepted_.load(); }
    // Connections the server still holds open (the peer has not closed yet).
    int OpenConnections() const { return open_.load(); }

    void Stop() {
        // exchange makes the body run only once, so the destructor's call after an explicit Stop
        // returns at once.
        if (stopping_.exchange(true)) return;
        acceptor_.join();
        // The acceptor has already joined, so no new worker can be added. The worker list is
        // swapped out under the lock and then joined without it, because workers take the same
        // mutex to record requests.
        std::vector<std::thread> workers;
        {
            std::lock_guard lock(mutex_);
            workers.swap(workers_);
        }
        for (auto& t : workers) t.join();
        ::close(listener_);
    }

private:
    bool Stopping() const { return stopping_.load(); }

    void AcceptLoop() {
        while (!Stopping()) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            ++accepted_;
            ++open_;
            std::lock_guard lock(mutex_);
            workers_.emplace_back([this, fd] {
                Serve(fd);
                ::close(fd);
                --open_;
            });
        }
    }

    // Waits up to `ms` for the peer; false once the peer closed or we stop.
    bool PeerStillThere(int fd, int ms) {
        pollfd p{fd, POLLIN, 0};
        // A poll time-out counts as the peer still being there. If the socket is readable, a peek
        // of zero bytes means the peer closed; the peek also leaves any data in place for the next
        // read.
        if (::poll(&p, 1, ms) <= 0) return !Stopping();
        char c;
        return ::recv(fd, &c, 1, MSG_PEEK) > 0 && !Stopping();
    }

    bool ReadRequest(int fd, std::string& request) {
        std::size_t need = std::string::npos;
        char buf[4096];
        while (!Stopping()) {
            if (need == std::string::npos) {
                std::size_t end = request.find("\r\n\r\n");
                if (end != std::string::npos) {
                    need = end + 4;
                    std::string lower;
                    for (char c : request.substr(0, end)) lower += char(std::tolower(c));
                    std::size_t cl = lower.find("\r\ncontent-length:");
                    // The header block is lowered so that the Content-Length name matches in any
                    // case. 17 is the length of "\r\ncontent-length:", and stoul skips the blanks
                    // before the number. For example, with end at 100 and a 7-byte body, need is
                    // 104 + 7 = 111.
                    if (cl != std::string::npos) need += std::stoul(lower.substr(cl + 17));
                }
            }
            if (need != std::string::npos && request.size() >= need) return true;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return false;
            request.append(buf, std::size_t(n));
        }
        return false;
    }

    bool Send(int fd, std::string_view bytes) {
        while (!bytes.empty()) {
            pollfd p{fd, POLLOUT, 0};
            if (Stopping()) return false;
            if (::poll(&p, 1, 20) <= 0) continue;
            // MSG_NOSIGNAL turns a write to a closed peer into an error return, instead of a
            // SIGPIPE that would end the test process.
            ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            bytes.remove_prefix(std::size_t(n));
        }
        return true;
    }

    void Serve(int fd) {
        Reply reply;
        do {
            std::string request;
            if (!ReadRequest(fd, request)) return;
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(request);
            }
            reply = handler_(request);
        } while (Answer(fd, reply));
    }

    // Sends the reply; true when the connection stays for another request.
    bool Answer(int fd, const Reply& reply) {
        // The delay is spent in 10 ms checks, so a client that gives up, or a Stop, ends the wait
        // early.
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(reply.delayMs);
        while (std::chrono::steady_clock::now() < until) {
            if (!PeerStillThere(fd, 10)) return false;
        }
        if (!Send(fd, reply.bytes)) return false;
        switch (reply.then) {
            case Reply::Then::KeepOpen:
                return true;
            // Half-closing the write side marks the end of the answer for a client that reads
            // until the end of the stream.
            case Reply::Then::Close:
                ::shutdown(fd, SHUT_WR);
                PeerStillThere(fd, 200);  // let the peer read before the close
                return false;
            case Reply::Then::Hold:
                while (PeerStillThere(fd, 20)) {
                    // Drain what the peer still sends.
                    char buf[512];
                    // recv returning 0 means the peer has closed. Any data it sent is thrown away
                    // so that it does not keep the poll readable.
                    if (::recv(fd, buf, sizeof buf, MSG_DONTWAIT) == 0) return false;
                }
                return false;
            case Reply::Then::Endless: {
                std::string chunk(64 * 1024, 'x');
                while (Send(fd, chunk)) {
                }
                return false;
            }
            case Reply::Then::Drip:
                for (char c : reply.dripText) {
                    // Each byte first waits dripMs while checking the peer; 20 bytes at 25 ms take
                    // about half a second.
                    if (!PeerStillThere(fd, reply.dripMs)) return false;
                    if (!Send(fd, std::string_view(&c, 1))) return false;
                }
                ::shutdown(fd, SHUT_WR);
                PeerStillThere(fd, 200);
                return false;
        }
        return false;
    }

    Handler handler_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> accepted_{0};
    std::atomic<int> open_{0};
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

}  // namespace velmora::test
