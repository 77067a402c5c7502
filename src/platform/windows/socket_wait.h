// Waits on a non-blocking socket that end at a deadline (a GetTickCount64
// reading; 0 for none), for the layer's own transfers (http_fetch.h).
#pragma once

#include <winsock2.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace vardel::platform::windows_layer {

// Milliseconds left until the deadline; INFINITE without one.
DWORD MillisecondsLeft(std::uint64_t deadline);

// Waits until the socket can be read (or written); false at the deadline or on
// a failure.
bool WaitForSocket(SOCKET s, bool write, std::uint64_t deadline);

// Sends all of bytes; false on a failure or at the deadline.
bool SendAllBytes(SOCKET s, std::string_view bytes, std::uint64_t deadline);

// Appends what arrives to into: the count, 0 at the end of the stream, -1 on a
// failure, -2 at the deadline.
int ReceiveBytes(SOCKET s, std::string& into, std::uint64_t deadline);

}  // namespace vardel::platform::windows_layer
