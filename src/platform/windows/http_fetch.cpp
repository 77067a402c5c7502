/*
 * Fetches one http or https address with a plain HTTP/1.1 GET over Winsock and follows up to
 * kMaxRedirects redirects. FetchHttp parses each address into an Address; Exchange opens a
 * Connection (a non-blocking socket, with TlsChannel for https), sends the request, reads past
 * interim answers to the final head, and reads the body as chunked, counted or ended by close, all
 * within kMaxFeedBytes. One deadline tick bounds every wait across all redirects. Every failure
 * ends as a sentence in HttpAnswer::error, and ResponseTextOf turns a body into UTF-16 by its
 * byte-order mark or as UTF-8.
 */
#include "platform/windows/http_fetch.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/addresses.h"
#include "platform/feed_limits.h"
#include "platform/windows/socket_wait.h"
#include "platform/windows/tls_channel.h"

namespace vardel::platform::windows_layer {
namespace {

// The head buffer is checked against this only while no blank line has been found, so one receive
// can take it past the bound before the check.
constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
constexpr char kUserAgent[] = "Vardel2 (news feed plug-in; Windows)";

constexpr char kHeadersTooLong[] = "the answer's header lines are longer than 64 KiB";
constexpr char kCompressed[] = "the answer is compressed, which was not asked for";
constexpr char kNoConnection[] = "Couldn't connect to server";
constexpr char kNoHost[] = "Couldn't resolve host name";
constexpr char kNotReceived[] = "Failure when receiving data from the peer";
constexpr char kNothing[] = "Server returned nothing (no headers, no data)";
constexpr char kBadAnswer[] = "the answer is no HTTP answer";
constexpr char kBadAddress[] = "URL using bad/illegal format or missing URL";

// Equal lengths plus a case-blind prefix match make a full case-blind comparison.
bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && StartsWithIgnoringCase(a, b);
}

// Spaces and tabs go at both ends but a CR only at the end, so a header line ended by CR LF loses
// its CR.
std::string_view TrimSpace(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

struct Address {
    bool secure = false;  // https
    std::string host;  // without the brackets of an IPv6 literal
    std::string port;
    std::string target = "/";  // path and query, escaped for the request line
    // This is the authority as written, minus any user info, with the port and the IPv6 brackets
    // kept.
    std::string hostHeader;
};

// Bytes a request line cannot carry as they are go as %XX.
std::string Escaped(std::string_view text) {
    // A space turns into "%20"; '%' itself is left alone, so an address that is already escaped is
    // not escaped twice.
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F) {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        } else {
            out += c;
        }
    }
    return out;
}

bool ParseAddress(std::string_view url, Address& out) {
    if (!IsHttpAddress(url)) return false;
    out.secure = StartsWithIgnoringCase(url, "https://");
    out.port = out.secure ? "443" : "80";
    url.remove_prefix(out.secure ? 8 : 7);
    const std::size_t end = url.find_first_of("/?#");
    std::string_view authority = url.substr(0, end);
    std::string_view rest = end == std::string_view::npos ? std::string_view() : url.substr(end);
    // The last '@' is the one that counts.
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
    out.hostHeader = std::string(authority);
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return false;
        out.host = std::string(authority.substr(1, close - 1));
        authority.remove_prefix(close + 1);
        if (!authority.empty() && authority.front() != ':') return false;
    } else {
        const std::size_t colon = authority.find(':');
        out.host = std::string(authority.substr(0, colon));
        authority = colon == std::string_view::npos ? std::string_view() : authority.substr(colon);
    }
    if (!authority.empty()) {  // ":port"
        authority.remove_prefix(1);
        if (!authority.empty()) out.port = std::string(authority);
        if (!std::all_of(out.port.begin(), out.port.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    }
    if (out.host.empty()) return false;
    out.target = rest.empty() || rest.front() == '?' ? "/" + Escaped(rest) : Escaped(rest);
    return true;
}

// Where a Location header leads from address: an absolute address, one from the
// root of the host, or one beside the current path.
std::string Resolve(const std::string& base, std::string_view location) {
    location = TrimSpace(location);
    const std::size_t colon = location.find(':');
    const std::size_t slash = location.find('/');
    // A colon before any slash marks a scheme, so the location is already absolute.
    if (colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash))
        return std::string(location);
    const std::size_t hostEnd = base.find_first_of("/?#", base.find("://") + 3);
    const std::string origin = base.substr(0, hostEnd);
    // A scheme-relative location keeps the scheme of base.
    if (location.substr(0, 2) == "//") return base.substr(0, base.find(':')) + ":" + std::string(location);
    if (!location.empty() && location.front() == '/') return origin + std::string(location);
    std::string path = hostEnd == std::string::npos ? "/" : base.substr(hostEnd);
    path = path.substr(0, path.find_first_of("?#"));
    // The path is kept up to and including its last slash, which drops the last segment.
    path = path.substr(0, path.rfind('/') + 1);
    return origin + path + std::string(location);
}

class Connection {
public:
    Connection() = default;
    ~Connection() { Close(); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Connects to the first of the host's addresses that answers, and shakes
    // hands with an https server; error says why not.
    bool Open(const Address& address, std::uint64_t deadline, std::string& error) {
        // Each address gets a socket of its own. A failed one is closed and the next is tried,
        // until one connects or the deadline has passed.
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_protocol = IPPROTO_TCP;
        addrinfo* found = nullptr;
        if (getaddrinfo(address.host.c_str(), address.port.c_str(), &hints, &found) != 0 || !found) {
            error = kNoHost;
            return false;
        }
        // The error starts as kNoConnection and becomes kFetchTimeRanOut once the time has run
        // out.
        error = kNoConnection;
        for (addrinfo* a = found; a && socket_ == INVALID_SOCKET; a = a->ai_next) {
            socket_ = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
            if (socket_ == INVALID_SOCKET) continue;
            u_long nonBlocking = 1;
            // Non-blocking, connect returns WSAEWOULDBLOCK, and the wait for it can be bounded by
            // the deadline.
            ioctlsocket(socket_, FIONBIO, &nonBlocking);
            bool connected = connect(socket_, a->ai_addr, static_cast<int>(a->ai_addrlen)) == 0;
            if (!connected && WSAGetLastError() == WSAEWOULDBLOCK && WaitForSocket(socket_, true, deadline)) {
                int failure = 0;
                int length = sizeof failure;
                // Once the socket turns writable, SO_ERROR gives the connect's outcome, where 0
                // means connected.
                connected = getsockopt(socket_, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&failure), &length) == 0 &&
                            failure == 0;
            }
            if (!connected) {
                if (MillisecondsLeft(deadline) == 0) error = kFetchTimeRanOut;
                Close();
                if (MillisecondsLeft(deadline) == 0) break;
            }
        }
        freeaddrinfo(found);
        if (socket_ == INVALID_SOCKET) return false;
        // The error is cleared before the TLS step, which sets its own on failure.
        error.clear();
        if (!address.secure) return true;
        tls_ = std::make_unique<TlsChannel>();
        return tls_->Open(socket_, address.host, deadline, error);
    }

    bool SendAll(std::string_view bytes, std::uint64_t deadline) {
        return tls_ ? tls_->SendAll(bytes, deadline) : SendAllBytes(socket_, bytes, deadline);
    }

    // Appends what arrives to into: the count, 0 at the end of the stream, -1 on
    // a failure, -2 at the deadline.
    int Receive(std::string& into, std::uint64_t deadline) {
        return tls_ ? tls_->Receive(into, deadline) : ReceiveBytes(socket_, into, deadline);
    }

    void Close() {
        // The TLS channel goes before the socket it runs over.
        tls_.reset();
        if (socket_ != INVALID_SOCKET) closesocket(socket_);
        socket_ = INVALID_SOCKET;
    }

private:
    SOCKET socket_ = INVALID_SOCKET;
    std::unique_ptr<TlsChannel> tls_;  // of an https connection
};

struct Head {
    std::int32_t status = 0;
    std::string reason;
    std::string location;
    std::string encoding;     // Content-Encoding
    bool chunked = false;
    // This tells an absent Content-Length from one of 0.
    bool hasLength = false;
    std::uint64_t length = 0;
};

bool ParseHead(std::string_view text, Head& head) {
    const std::size_t lineEnd = text.find('\n');
    std::string_view line = TrimSpace(text.substr(0, lineEnd));
    // The status line must begin with "HTTP/" and be at least 12 characters long, as in "HTTP/1.1
    // 200"; the status is the three characters after the first space.
    if (!StartsWithIgnoringCase(line, "http/") || line.size() < 12) return false;
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos || line.size() < space + 4) return false;
    head.status = std::atoi(std::string(line.substr(space + 1, 3)).c_str());
    if (head.status < 100 || head.status > 999) return false;
    head.reason = std::string(TrimSpace(line.size() > space + 4 ? line.substr(space + 5) : std::string_view()));
    std::string_view rest = lineEnd == std::string_view::npos ? std::string_view() : text.substr(lineEnd + 1);
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view header = TrimSpace(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const std::size_t colon = header.find(':');
        // A line without a colon is skipped, and a later header of the same name overrides an
        // earlier one.
        if (colon == std::string_view::npos) continue;
        const std::string_view name = TrimSpace(header.substr(0, colon));
        const std::string_view value = TrimSpace(header.substr(colon + 1));
        if (EqualIgnoringCase(name, "location")) {
            head.location = std::string(value);
        } else if (EqualIgnoringCase(name, "content-encoding")) {
            // "identity" is no coding, so it is ignored.
            if (!EqualIgnoringCase(value, "identity")) head.encoding = std::string(value);
        } else if (EqualIgnoringCase(name, "transfer-encoding")) {
            // Chunked counts only as the last coding, so "gzip, chunked" sets it.
            head.chunked = value.size() >= 7 && EqualIgnoringCase(value.substr(value.size() - 7), "chunked");
        } else if (EqualIgnoringCase(name, "content-length")) {
            head.hasLength = true;
            // A value that is no number gives 0.
            head.length = std::strtoull(std::string(value).c_str(), nullptr, 10);
        }
    }
    return true;
}

bool IsRedirect(std::int32_t status) {
    // Only these statuses are followed; 300 and 304 are taken as final answers.
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Takes the chunks out of what has arrived, into body; true when the last chunk
// (and the trailer) came. pending keeps what is not yet a whole chunk.
class ChunkReader {
public:
    // false: malformed
    bool Take(std::string& pending, std::string& body, bool& finished) {
        for (;;) {
            // left_ holds the bytes still due from the current chunk, afterData_ marks the line
            // end owed after data, and trailer_ marks the lines after the zero-size chunk.
            if (left_ == 0) {
                const std::size_t lineEnd = pending.find('\n');
                // A line that is not yet whole waits for more data, but 1024 bytes without a line
                // end count as malformed.
                if (lineEnd == std::string::npos) return pending.size() < 1024;
                if (afterData_) {  // the CR LF that ends a chunk's data
                    pending.erase(0, lineEnd + 1);
                    afterData_ = false;
                    continue;
                }
                if (trailer_) {
                    const bool blank = TrimSpace(std::string_view(pending).substr(0, lineEnd)).empty();
                    pending.erase(0, lineEnd + 1);
                    if (blank) {
                        finished = true;
                        return true;
                    }
                    continue;
                }
                char* end = nullptr;
                const std::string sizeLine = pending.substr(0, lineEnd);
                // The size is hexadecimal, and strtoull stops at ';', so chunk extensions are
                // ignored: "1a;x=y" gives 26.
                const unsigned long long size = std::strtoull(sizeLine.c_str(), &end, 16);
                if (end == sizeLine.c_str()) return false;
                pending.erase(0, lineEnd + 1);
                if (size == 0) {
                    trailer_ = true;
                    continue;
                }
                // The cap at kMaxFeedBytes + 1 makes a huge declared size still end in the size
                // check.
                left_ = std::min<unsigned long long>(size, kMaxFeedBytes + 1);
            }
            if (pending.empty()) return true;
            const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(left_, pending.size()));
            body.append(pending, 0, take);
            pending.erase(0, take);
            left_ -= take;
            if (left_ == 0) afterData_ = true;
            // Returning once the body passes the limit lets Exchange stop with too large.
            if (body.size() > kMaxFeedBytes) return true;
        }
    }

private:
    std::uint64_t left_ = 0;
    bool afterData_ = false;
    bool trailer_ = false;
};

// One request and its answer; the body is read only for an answer that is no
// redirect to follow.
void Exchange(const Address& address, const HeaderLines& headers, std::uint64_t deadline,
              HttpAnswer& answer, Head& head, bool followRedirect) {
    Connection connection;
    if (!connection.Open(address, deadline, answer.error)) return;

    // The request line carries the escaped target, and Host carries the authority as written.
    std::string request = "GET " + address.target + " HTTP/1.1\r\nHost: " + address.hostHeader + "\r\n";
    const auto given = [&headers](const char* name) {
        return std::any_of(headers.begin(), headers.end(), [name](const auto& h) { return EqualIgnoringCase(h.first, name); });
    };
    // A caller's User-Agent or Accept replaces the default. Accept-Encoding and Connection are
    // fixed and the caller's versions dropped, so the answer comes uncompressed and the server
    // closes after it.
    if (!given("User-Agent")) request += std::string("User-Agent: ") + kUserAgent + "\r\n";
    if (!given("Accept")) request += "Accept: */*\r\n";
    request += "Accept-Encoding: identity\r\nConnection: close\r\n";
    for (const auto& [name, value] : headers)
        if (!EqualIgnoringCase(name, "Accept-Encoding") && !EqualIgnoringCase(name, "Connection"))
            request += name + ": " + value + "\r\n";
    request += "\r\n";
    if (!connection.SendAll(request, deadline)) {
        answer.error = MillisecondsLeft(deadline) == 0 ? kFetchTimeRanOut : kNoConnection;
        return;
    }

    std::string received;
    std::size_t headEnd = std::string::npos;
    for (;;) {
        // A 100 Continue (or another interim answer) goes before the real one.
        headEnd = received.find("\r\n\r\n");
        std::size_t skip = 4;
        if (const std::size_t bare = received.find("\n\n"); bare != std::string::npos && bare < headEnd) {
            headEnd = bare;
            skip = 2;
        }
        if (headEnd != std::string::npos) {
            head = Head{};
            if (!ParseHead(std::string_view(received).substr(0, headEnd), head)) {
                answer.error = kBadAnswer;
                return;
            }
            answer.status = head.status;
            answer.reasonPhrase = head.reason;
            received.erase(0, headEnd + skip);
            // 101 and any final status end the loop; any other 1xx is dropped, and the next head
            // is sought in what remains.
            if (head.status >= 200 || head.status == 101) break;
            continue;
        }
        if (received.size() > kMaxHeaderBytes) {
            answer.error = kHeadersTooLong;
            return;
        }
        const int got = connection.Receive(received, deadline);
        if (got == -2) {
            answer.error = kFetchTimeRanOut;
            return;
        }
        if (got <= 0) {
            // kNothing is given only when the peer closed before any byte and no interim answer
            // came.
            answer.error = received.empty() && answer.status == 0 ? kNothing : kNotReceived;
            return;
        }
    }
    // A redirect to follow is not read further, and leaving drops the connection.
    if (followRedirect && IsRedirect(head.status) && !head.location.empty()) return;
    if (!head.encoding.empty()) {
        answer.error = kCompressed;
        return;
    }
    // A declared length over the limit is refused before any body is read.
    if (head.hasLength && head.length > kMaxFeedBytes) {
        answer.tooLarge = true;
        answer.error = TooLargeText(kMaxFeedBytes);
        return;
    }

    ChunkReader chunks;
    std::string& body = answer.body;
    for (;;) {
        if (head.chunked) {
            bool finished = false;
            if (!chunks.Take(received, body, finished)) {
                answer.error = kNotReceived;
                return;
            }
            if (finished) break;
        } else {
            // Without chunks, all that arrives is body, and bytes beyond Content-Length are cut
            // off.
            body += received;
            received.clear();
            if (head.hasLength && body.size() >= head.length) {
                body.resize(static_cast<std::size_t>(head.length));
                break;
            }
        }
        if (body.size() > kMaxFeedBytes) {
            // An oversized body is cleared so that no part of it is handed on.
            body.clear();
            answer.tooLarge = true;
            answer.error = TooLargeText(kMaxFeedBytes);
            return;
        }
        const int got = connection.Receive(received, deadline);
        if (got == -2) {
            answer.error = kFetchTimeRanOut;
            return;
        }
        if (got < 0) {
            answer.error = kNotReceived;
            return;
        }
        if (got == 0) {
            // The end of the stream ends a body that has no length of its own.
            if (head.chunked || head.hasLength) {
                answer.error = kNotReceived;
                return;
            }
            break;
        }
    }
    answer.completed = true;
}

}  // namespace

bool IsHttpAddress(std::string_view address) {
    return StartsWithIgnoringCase(address, "http://") || StartsWithIgnoringCase(address, "https://");
}

HttpAnswer FetchHttp(const std::string& address, const HeaderLines& headers, std::uint64_t deadlineTick) {
    HttpAnswer answer;
    WSADATA data;
    // WSAStartup and WSACleanup pair around the whole fetch, redirects included.
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        answer.error = kNoConnection;
        return answer;
    }
    std::string url = address;
    for (long redirects = 0;; ++redirects) {
        Address parsed;
        if (!ParseAddress(url, parsed)) {
            answer.error = kBadAddress;
            break;
        }
        Head head;
        // The answer is reset for each hop, so only the last hop's status and body remain.
        answer = HttpAnswer{};
        Exchange(parsed, headers, deadlineTick, answer, head, true);
        if (!answer.error.empty() || !IsRedirect(head.status) || head.location.empty()) break;
        // redirects counts the hops already followed, so kMaxRedirects of them are followed, and
        // one more redirect answer fails.
        if (redirects >= kMaxRedirects) {
            answer.error = "more than " + std::to_string(kMaxRedirects) + " redirects";
            break;
        }
        // Resolve works on the address as it was given, before parsing.
        url = Resolve(url, head.location);
    }
    WSACleanup();
    return answer;
}

std::wstring ResponseTextOf(std::string_view body) {
    const auto byte = [&body](std::size_t i) { return static_cast<unsigned char>(body[i]); };
    // FF FE marks little-endian UTF-16 and FE FF big-endian; the mark is skipped and an odd last
    // byte dropped, so FF FE 41 00 gives L"A".
    if (body.size() >= 2 && ((byte(0) == 0xFF && byte(1) == 0xFE) || (byte(0) == 0xFE && byte(1) == 0xFF))) {
        const bool little = byte(0) == 0xFF;
        std::wstring text;
        for (std::size_t i = 2; i + 1 < body.size(); i += 2)
            text += static_cast<wchar_t>(little ? byte(i) | (byte(i + 1) << 8) : (byte(i) << 8) | byte(i + 1));
        return text;
    }
    if (body.empty()) return {};
    // The first call measures the text and the second writes it; there are no flags, and any other
    // body is read as UTF-8.
    const int length = MultiByteToWideChar(CP_UTF8, 0, body.data(), static_cast<int>(body.size()), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(std::max(length, 0)), L'\0');
    if (length > 0) MultiByteToWideChar(CP_UTF8, 0, body.data(), static_cast<int>(body.size()), text.data(), length);
    return text;
}

}  // namespace vardel::platform::windows_layer
