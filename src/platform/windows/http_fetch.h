// A GET over http or https that the layer makes itself, on a socket of its own,
// so that it can end it. The system's components cannot be stopped: measured
// under Wine, ABORT of an asynchronous request returns S_OK but leaves the
// connection open and reading (endless header lines grew the process by 50 MB a
// second after it), a request gives no part of its body before it is complete,
// the server variant's time-outs are ignored, and a compressed answer is
// unpacked whole, with no bound, inside the component. So what goes to an http
// or https address is fetched here, within the time limit and the size bound,
// and only the finished body goes to the document component (LOAD of its bytes).
// https goes through a TLS session of the system's security package
// (tls_channel.h), whose certificate checks are those of the system's own http
// clients.
//
// At the deadline the socket is closed: nothing of the transfer outlives the
// limit. Compression is not asked for (Accept-Encoding: identity); a server that
// compresses all the same is refused, since its unpacked size cannot be known
// before it is unpacked. The header lines may have 64 KiB, the body 16 MiB
// (its Content-Length is refused before a byte of it is read).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vardel::platform::windows_layer {

struct HttpAnswer {
    bool completed = false;   // a whole answer arrived (of any status)
    std::int32_t status = 0;  // of the last status line; 0 when none came
    std::string reasonPhrase;
    std::string body;         // the bytes as they came (chunks joined)
    std::string error;        // why the transfer did not complete
    bool tooLarge = false;    // the body is larger than the size bound: not kept
};

using HeaderLines = std::vector<std::pair<std::string, std::string>>;

// "http://" or "https://", in any case.
bool IsHttpAddress(std::string_view address);

// GETs the address (UTF-8), following up to five redirects between http and
// https, with the header lines given added (one of our own with the same name
// is left out). deadlineTick: the GetTickCount64 reading at which the transfer
// is ended; 0 for none.
HttpAnswer FetchHttp(const std::string& address, const HeaderLines& headers, std::uint64_t deadlineTick);

// The body as the request component's RESPONSETEXT decodes it: UTF-16 after its
// byte-order mark, otherwise UTF-8 (a byte-order mark kept as U+FEFF), invalid
// bytes as U+FFFD.
std::wstring ResponseTextOf(std::string_view body);

}  // namespace vardel::platform::windows_layer
