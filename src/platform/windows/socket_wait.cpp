/*
 * The code turns a deadline into select's time-out and builds sending and receiving loops on it.
 * WaitForSocket blocks in select until the socket is ready. SendAllBytes and ReceiveBytes wait
 * before each send or recv, and they retry when Winsock says the call would block.
 */
#include "platform/windows/socket_wait.h"

#include <algorithm>

namespace vardel::platform::windows_layer {

DWORD MillisecondsLeft(std::uint64_t deadline) {
    if (deadline == 0) return INFINITE;
    const ULONGLONG now = GetTickCount64();
    // The cap keeps the result below INFINITE (0xFFFFFFFF). A deadline 5000 ms ahead gives 5000,
    // and a deadline already past gives 0.
    return now >= deadline ? 0 : static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 0x7FFFFFFF));
}

bool WaitForSocket(SOCKET s, bool write, std::uint64_t deadline) {
    const DWORD left = MillisecondsLeft(deadline);
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    fd_set failed;
    FD_ZERO(&failed);
    FD_SET(s, &failed);
    // A wait of 2500 ms becomes 2 seconds and 500000 microseconds.
    timeval wait{static_cast<long>(left / 1000), static_cast<long>((left % 1000) * 1000)};
    // Winsock ignores select's first argument. The exception set lets a failed connect end the
    // wait too. A result of 0 (the time ran out) and -1 (a failure) both give false.
    const int ready = select(0, write ? nullptr : &set, write ? &set : nullptr, &failed, left == INFINITE ? nullptr : &wait);
    return ready > 0;
}

bool SendAllBytes(SOCKET s, std::string_view bytes, std::uint64_t deadline) {
    while (!bytes.empty()) {
        if (!WaitForSocket(s, true, deadline)) return false;
        // Chunks of at most 65536 bytes keep the length within an int.
        const int sent = send(s, bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 65536)), 0);
        if (sent <= 0) {
            if (WSAGetLastError() == WSAEWOULDBLOCK) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

int ReceiveBytes(SOCKET s, std::string& into, std::uint64_t deadline) {
    char buffer[16384];
    for (;;) {
        // A wait that ended tells the deadline apart from a failure by the time left afterwards.
        if (!WaitForSocket(s, false, deadline)) return MillisecondsLeft(deadline) == 0 ? -2 : -1;
        const int got = recv(s, buffer, sizeof buffer, 0);
        if (got < 0 && WSAGetLastError() == WSAEWOULDBLOCK) continue;
        if (got > 0) into.append(buffer, static_cast<std::size_t>(got));
        // recv returns 0 when the peer has closed, and that 0 is passed on as the end of the
        // stream.
        return got < 0 ? -1 : got;
    }
}

}  // namespace vardel::platform::windows_layer
