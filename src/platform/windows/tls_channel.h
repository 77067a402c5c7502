// A TLS client session over a connected non-blocking socket, made with the
// system's security package (Schannel through SSPI, secur32.dll), so that an
// https transfer of the layer's own ends at its deadline as a plain one does:
// every wait is a wait on the socket (socket_wait.h).
//
// The server's certificate is checked by the layer itself once the handshake
// is done, as the system's own http clients check it (crypt32.dll): the chain
// must lead to a root the system trusts, be fit for server authentication,
// unexpired, and name the host. Revocation is checked as they check it by
// default: a revoked certificate fails, one whose revocation cannot be learnt
// within the deadline does not. The package's automatic check is turned off:
// it may fetch revocation lists with no deadline, and Wine's makes none.
#pragma once

#include <winsock2.h>
#include <windows.h>
#define SECURITY_WIN32
#include <security.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace vardel::platform::windows_layer {

class TlsChannel {
public:
    TlsChannel() = default;
    ~TlsChannel();
    TlsChannel(const TlsChannel&) = delete;
    TlsChannel& operator=(const TlsChannel&) = delete;

    // Shakes hands on the socket with the server of hostName and checks its
    // certificate; error says why not. The socket stays the caller's.
    bool Open(SOCKET socket, const std::string& hostName, std::uint64_t deadline, std::string& error);

    // As SendAllBytes and ReceiveBytes (socket_wait.h), through the session.
    bool SendAll(std::string_view bytes, std::uint64_t deadline);
    int Receive(std::string& into, std::uint64_t deadline);

private:
    bool Handshake(const std::wstring& target, std::uint64_t deadline, std::string& error);
    bool CheckCertificate(const std::wstring& target, std::uint64_t deadline, std::string& error);

    SOCKET socket_ = INVALID_SOCKET;
    CredHandle credentials_{};
    CtxtHandle context_{};
    bool haveCredentials_ = false;
    bool haveContext_ = false;
    SecPkgContext_StreamSizes sizes_{};
    std::string received_;  // encrypted bytes not yet taken
};

}  // namespace vardel::platform::windows_layer
