/*
 * A small HTTP/1.1 server for tests, on 127.0.0.1. The constructor binds to a port the system
 * chooses and starts an acceptor thread, which checks for new clients every 50 ms and starts one
 * thread per accepted connection. Each connection thread reads a request head, records the parsed
 * request under the mutex, asks the handler for a reply and sends it in one of several modes:
 * silence, endless headers, streamed filler, trickled, or an ordinary reply. The shared `stopping`
 * flag and the `stopped` condition variable end every loop. The destructor sets the flag, wakes
 * the waiters, joins the acceptor, closes the listener and then joins the connection threads.
 */
#include "support/http_server.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace vardel::testing {
namespace {

#ifdef _WIN32
using Socket = SOCKET;
constexpr Socket kNoSocket = INVALID_SOCKET;
void CloseSocket(Socket s) { closesocket(s); }

// Winsock is started once for the whole test program and never stopped.
void StartSockets() {
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started) throw std::runtime_error("WSAStartup failed");
}

// Waits until the socket is readable; false on time-out.
bool WaitReadable(Socket s, int milliseconds) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    // The milliseconds are split into seconds and microseconds, e.g. 1500 becomes {1, 500000};
    // Winsock ignores the first argument of select.
    timeval tv{milliseconds / 1000, (milliseconds % 1000) * 1000};
    return select(0, &set, nullptr, nullptr, &tv) > 0;
}
#else
using Socket = int;
constexpr Socket kNoSocket = -1;
void CloseSocket(Socket s) { ::close(s); }
void StartSockets() {}

bool WaitReadable(Socket s, int milliseconds) {
    pollfd p{s, POLLIN, 0};
    return ::poll(&p, 1, milliseconds) > 0;
}
#endif

// A listening or bound socket on 127.0.0.1 with a free port chosen by the system.
Socket BindLoopback(int& port) {
    StartSockets();
    Socket s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == kNoSocket) throw std::runtime_error("socket() failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port; getsockname below reads back which one it picked.
    address.sin_port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        CloseSocket(s);
        throw std::runtime_error("bind() failed");
    }
    socklen_t length = sizeof address;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return s;
}

// A client that hung up must not end the test program with SIGPIPE.
#ifdef MSG_NOSIGNAL
constexpr int kSendFlags = MSG_NOSIGNAL;
#else
constexpr int kSendFlags = 0;
#endif

bool SendAll(Socket s, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        // send may take only part of the data, so the loop resends from the offset it has reached
        // until everything has gone.
        const int n = ::send(s, data.data() + sent, static_cast<int>(data.size() - sent), kSendFlags);
        // Zero or an error means the client has gone or the socket failed; callers then stop
        // sending to this client.
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string Trimmed(std::string_view s) {
    // Only spaces and tabs are trimmed, e.g. " text/xml \t" gives "text/xml"; a value that is all
    // blanks gives "".
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t");
    return std::string(s.substr(first, last - first + 1));
}

const char* ReasonPhrase(int status) {
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 304: return "Not Modified";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    // A status missing from this list still goes out with its number, followed by the generic
    // phrase "Status".
    default: return "Status";
    }
}

// Parses the request head (everything before the blank line).
HttpRequestSeen ParseHead(const std::string& head) {
    HttpRequestSeen seen;
    std::size_t lineStart = 0;
    bool first = true;
    while (lineStart < head.size()) {
        std::size_t lineEnd = head.find("\r\n", lineStart);
        // A last line without CRLF ends at the end of the head; lineStart then moves past the end
        // of the head, which ends the loop.
        if (lineEnd == std::string::npos) lineEnd = head.size();
        const std::string_view line(head.data() + lineStart, lineEnd - lineStart);
        if (first) {
            const auto space1 = line.find(' ');
            // For "GET /feed.xml HTTP/1.1": space1 is 3, space2 is 13, and target is substr(4, 9),
            // which is "/feed.xml". Without a second space, the target runs to the end of the
            // line.
            const auto space2 = line.find(' ', space1 == std::string_view::npos ? 0 : space1 + 1);
            seen.method = std::string(line.substr(0, space1));
            if (space1 != std::string_view::npos)
                seen.target = std::string(line.substr(space1 + 1, space2 - space1 - 1));
            first = false;
        } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
            seen.headers.emplace_back(std::string(line.substr(0, colon)),
                                      Trimmed(line.substr(colon + 1)));
        }
        lineStart = lineEnd + 2;
    }
    return seen;
}

std::string FormatHead(const HttpReply& reply) {
    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + ReasonPhrase(reply.status) + "\r\n";
    if (!reply.contentType.empty()) out += "Content-Type: " + reply.contentType + "\r\n";
    // Chunked replies announce Transfer-Encoding; replies with filler that are not chunked carry
    // no length, so the closed connection marks the end of the body.
    if (reply.chunked)
        out += "Transfer-Encoding: chunked\r\n";
    else if (reply.fillerBytes == 0)
        out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    // Only a chunked reply or a reply with keepAlive leaves out Connection: close.
    if (!reply.chunked && !reply.keepAlive) out += "Connection: close\r\n";
    for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
    out += "\r\n";
    return out;
}

}  // namespace

// Returns the value of the first match, compared case-insensitively; if no header matches, returns
// an empty string.
std::string HttpRequestSeen::Header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (EqualsIgnoringCase(key, name)) return value;
    return {};
}

struct LoopbackHttpServer::Impl {
    Handler handler;
    Socket listener = kNoSocket;
    int port = 0;
    std::atomic<bool> stopping{false};
    std::thread acceptor;

    mutable std::mutex mutex;
    std::condition_variable stopped;  // wakes the connections that never answer
    std::vector<HttpRequestSeen> requests;
    std::vector<std::thread> connections;
    // Counts accepted connections, not requests; several requests can arrive on one kept-alive
    // connection.
    int accepted = 0;

    void AcceptLoop() {
        while (!stopping) {
            // Waiting in 50 ms slices, and calling accept only once the listener is readable,
            // keeps the loop from blocking, so it notices `stopping` within one slice.
            if (!WaitReadable(listener, 50)) continue;
            const Socket client = ::accept(listener, nullptr, nullptr);
            if (client == kNoSocket) continue;
            std::lock_guard lock(mutex);
            ++accepted;
            // The thread is stored under the same lock as the count, so the destructor can join
            // it.
            connections.emplace_back([this, client] { Serve(client); });
        }
    }

    // Waits for the client in pieces, so that a connection kept open ends soon
    // after the server stops; false when nothing came or the server stops.
    bool WaitWhileRunning(Socket client, int milliseconds) {
        // The wait goes in 50 ms steps, e.g. 10000 ms is at most 200 steps, each of which can end
        // early once `stopping` is set.
        for (int waited = 0; waited < milliseconds && !stopping; waited += 50)
            if (WaitReadable(client, 50)) return true;
        return false;
    }

    // Reads one request head (and any body it announces), at most 10 s of silence.
    bool ReadRequest(Socket client, std::string& head) {
        std::string data;
        char buffer[4096];
        std::size_t headEnd;
        // Reads until the blank line after the head; bytes already read past it count toward the
        // body below.
        while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
            if (!WaitWhileRunning(client, 10000)) return false;
            const int n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) return false;
            data.append(buffer, static_cast<std::size_t>(n));
        }
        head = data.substr(0, headEnd);
        const HttpRequestSeen seen = ParseHead(head);
        const std::string length = seen.Header("Content-Length");
        const std::size_t bodyLength = length.empty() ? 0 : std::stoul(length);
        // The body is only counted, never kept; reading it empties the socket before the reply
        // goes out.
        std::size_t have = data.size() - (headEnd + 4);
        while (have < bodyLength) {
            if (stopping || !WaitReadable(client, 10000)) return false;
            const int n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) return false;
            have += static_cast<std::size_t>(n);
        }
        return true;
    }

    // The head at once, then the body piece by piece; ends early when the server
    // stops or the client has gone.
    void Trickle(Socket client, const HttpReply& reply) {
        if (!SendAll(client, FormatHead(reply))) return;
        // Serve calls this only with trickleBytes above zero, so sent always advances. For
        // example, a 10-byte body with trickleBytes 4 goes out as 4, 4 and 2 bytes, each followed
        // by a pause.
        for (std::size_t sent = 0; sent < reply.body.size(); sent += reply.trickleBytes) {
            if (!SendAll(client, reply.body.substr(sent, reply.trickleBytes))) return;
            std::unique_lock lock(mutex);
            // The predicate makes wait_for return true once `stopping` is set, which cuts the
            // pause short; the destructor's notify_all wakes it.
            if (stopped.wait_for(lock, std::chrono::milliseconds(reply.trickleMs), [this] { return stopping.load(); }))
                return;
        }
    }

    // The head and the body, in pieces; ends early when the server stops (a client
    // that reads a large body slowly does not hold the server's end).
    void SendUnlessStopped(Socket client, const HttpReply& reply) {
        constexpr std::size_t kPiece = 256 * 1024;
        if (!SendAll(client, FormatHead(reply))) return;
        // The body goes out in 256 KiB pieces, so `stopping` is checked between pieces instead of
        // after one long send.
        for (std::size_t sent = 0; sent < reply.body.size() && !stopping; sent += kPiece)
            if (!SendAll(client, reply.body.substr(sent, kPiece))) return;
    }

    // The body and its filler, made as they are sent; ends early when the server
    // stops or the client has gone.
    void Stream(Socket client, const HttpReply& reply) {
        if (!SendAll(client, FormatHead(reply))) return;
        const auto send = [&](const std::string& piece) {
            // Empty pieces are skipped because a chunk of size zero would end a chunked body.
            if (piece.empty()) return true;
            if (!reply.chunked) return SendAll(client, piece);
            std::string size;
            // The chunk size is written in hexadecimal, most significant digit first, e.g. 300
            // gives "12c".
            for (std::size_t n = piece.size(); n > 0; n /= 16) size.insert(size.begin(), "0123456789abcdef"[n % 16]);
            return SendAll(client, size + "\r\n" + piece + "\r\n");
        };
        if (!send(reply.body)) return;
        const std::string filler(64 * 1024, ' ');
        // The loop ends only after all filler is sent, when the server stops, or when a send
        // fails; with UINT64_MAX filler, that means until the client goes or the server stops.
        for (std::uint64_t left = reply.fillerBytes; left > 0 && !stopping;) {
            const std::size_t n = left < filler.size() ? static_cast<std::size_t>(left) : filler.size();
            if (!send(filler.substr(0, n))) return;
            left -= n;
        }
        // The zero-size chunk ends the chunked body.
        if (reply.chunked) SendAll(client, "0\r\n\r\n");
    }

    void Serve(Socket client) {
        std::string head;
        while (ReadRequest(client, head)) {
            const HttpRequestSeen seen = ParseHead(head);
            {
                std::lock_guard lock(mutex);
                requests.push_back(seen);
            }
            const HttpReply reply = handler(seen);
            if (reply.neverAnswer) {
                std::unique_lock lock(mutex);
                // The thread holds the connection open, without a reply, until the destructor sets
                // `stopping`.
                stopped.wait(lock, [this] { return stopping.load(); });
            } else if (reply.endlessHeaders) {
                const std::string line = "X-Filler: " + std::string(1000, 'a') + "\r\n";
                if (SendAll(client, "HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\n"))
                    while (!stopping && SendAll(client, line)) {
                    }
            } else if (reply.fillerBytes > 0 || reply.chunked) {
                Stream(client, reply);
            } else if (reply.trickleBytes == 0) {
                SendUnlessStopped(client, reply);
                // Only an ordinary reply with keepAlive loops back for the next request; every
                // other mode breaks out and closes the connection.
                if (reply.keepAlive) continue;
            } else {
                Trickle(client, reply);
            }
            break;
        }
#ifdef _WIN32
        // Shutting down the send side before closing lets the client read to a clean end of
        // stream.
        shutdown(client, SD_SEND);
#else
        shutdown(client, SHUT_WR);
#endif
        CloseSocket(client);
    }
};

LoopbackHttpServer::LoopbackHttpServer(Handler handler) : impl_(std::make_unique<Impl>()) {
    impl_->handler = std::move(handler);
    impl_->listener = BindLoopback(impl_->port);
    if (::listen(impl_->listener, 16) != 0) {
        CloseSocket(impl_->listener);
        throw std::runtime_error("listen() failed");
    }
    // The thread keeps a raw Impl pointer; that is sound because impl_ outlives the thread, which
    // the destructor joins.
    impl_->acceptor = std::thread([impl = impl_.get()] { impl->AcceptLoop(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    {
        std::lock_guard lock(impl_->mutex);
        // Setting the flag under the mutex means a thread that has checked the predicate but not
        // yet started waiting cannot miss the notify_all.
        impl_->stopping = true;
    }
    impl_->stopped.notify_all();
    impl_->acceptor.join();
    // The listener is closed only after the acceptor has ended, so the acceptor never waits on a
    // closed socket.
    CloseSocket(impl_->listener);
    // No new connection threads start once the acceptor has ended.
    for (auto& connection : impl_->connections) connection.join();
}

int LoopbackHttpServer::Port() const { return impl_->port; }

std::string LoopbackHttpServer::Url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(impl_->port) + std::string(path);
}

int LoopbackHttpServer::Connections() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->accepted;
}

std::vector<HttpRequestSeen> LoopbackHttpServer::Requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

int LoopbackHttpServer::RefusedPort() {
    // A port that was free a moment ago and has no listener: connections to it
    // are refused.
    int port = 0;
    // The socket is bound but never listens, and closing it frees the port; until something else
    // takes the port, connections to it are refused.
    CloseSocket(BindLoopback(port));
    return port;
}

}  // namespace vardel::testing
