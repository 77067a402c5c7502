// The chain's settings with the time-out of its fetches (revocation lists, an
// issuer's certificate), before any header brings in the structure.
#define CERT_CHAIN_PARA_HAS_EXTRA_FIELDS
#include "platform/windows/tls_channel.h"

#include <schannel.h>
#include <wincrypt.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "platform/feed_limits.h"
#include "platform/windows/socket_wait.h"

namespace vardel::platform::windows_layer {
namespace {

constexpr char kHandshakeFailed[] = "SSL connect error";
constexpr char kCertificateRefused[] = "SSL peer certificate or SSH remote key was not OK";

// More than any server's certificates take before the handshake is done.
constexpr std::size_t kMaxHandshakeBytes = 1024 * 1024;

// SECURITY_FLAG_IGNORE_REVOCATION of the SSL policy (wininet.h, not included
// here): the policy leaves revocation alone, which the chain's own status
// judges (only a revoked certificate fails).
constexpr DWORD kRevocationJudgedApart = 0x00000080;

constexpr ULONG kContextFlags = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                                ISC_REQ_EXTENDED_ERROR | ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM |
                                ISC_REQ_MANUAL_CRED_VALIDATION;

// Host names are ASCII (an international one in its xn-- form).
std::wstring Widened(const std::string& text) {
    std::wstring out;
    for (const char c : text) out += static_cast<wchar_t>(static_cast<unsigned char>(c));
    return out;
}

// Sends a token the package made and gives its memory back.
bool SendToken(SOCKET s, SecBuffer& token, std::uint64_t deadline) {
    if (!token.pvBuffer) return true;
    const bool sent = token.cbBuffer == 0 ||
                      SendAllBytes(s, std::string_view(static_cast<const char*>(token.pvBuffer), token.cbBuffer), deadline);
    FreeContextBuffer(token.pvBuffer);
    token.pvBuffer = nullptr;
    return sent;
}

}  // namespace

TlsChannel::~TlsChannel() {
    if (haveContext_) DeleteSecurityContext(&context_);
    if (haveCredentials_) FreeCredentialsHandle(&credentials_);
}

bool TlsChannel::Open(SOCKET socket, const std::string& hostName, std::uint64_t deadline, std::string& error) {
    socket_ = socket;
    SCHANNEL_CRED settings{};
    settings.dwVersion = SCHANNEL_CRED_VERSION;
    settings.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS;
    // TLS 1.0 to 1.2 where the system has them (Windows 7 has 1.1 and 1.2 off
    // unless asked for); the system's own choice where it knows none of them.
    for (const DWORD protocols : {DWORD{SP_PROT_TLS1_0_CLIENT | SP_PROT_TLS1_1_CLIENT | SP_PROT_TLS1_2_CLIENT}, DWORD{0}}) {
        settings.grbitEnabledProtocols = protocols;
        TimeStamp expiry;
        haveCredentials_ = AcquireCredentialsHandleW(nullptr, const_cast<SEC_WCHAR*>(UNISP_NAME_W), SECPKG_CRED_OUTBOUND,
                                                     nullptr, &settings, nullptr, nullptr, &credentials_, &expiry) == SEC_E_OK;
        if (haveCredentials_) break;
    }
    if (!haveCredentials_) {
        error = kHandshakeFailed;
        return false;
    }
    const std::wstring target = Widened(hostName);
    return Handshake(target, deadline, error) && CheckCertificate(target, deadline, error);
}

bool TlsChannel::Handshake(const std::wstring& target, std::uint64_t deadline, std::string& error) {
    std::wstring name = target;  // the package wants it writable
    ULONG attributes = 0;
    TimeStamp expiry;
    SecBuffer out{0, SECBUFFER_TOKEN, nullptr};
    SecBufferDesc outList{SECBUFFER_VERSION, 1, &out};
    SECURITY_STATUS status = InitializeSecurityContextW(&credentials_, nullptr, name.data(), kContextFlags, 0, 0, nullptr,
                                                        0, &context_, &outList, &attributes, &expiry);
    if (status != SEC_I_CONTINUE_NEEDED) {
        error = kHandshakeFailed;
        return false;
    }
    haveContext_ = true;
    error = kHandshakeFailed;
    if (!SendToken(socket_, out, deadline)) {
        if (MillisecondsLeft(deadline) == 0) error = kFetchTimeRanOut;
        return false;
    }
    bool needMore = true;
    for (;;) {
        if (needMore || received_.empty()) {
            if (received_.size() > kMaxHandshakeBytes) return false;
            const int got = ReceiveBytes(socket_, received_, deadline);
            if (got == -2) error = kFetchTimeRanOut;
            if (got <= 0) return false;
        }
        SecBuffer in[2] = {{static_cast<ULONG>(received_.size()), SECBUFFER_TOKEN, received_.data()},
                           {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc inList{SECBUFFER_VERSION, 2, in};
        out = SecBuffer{0, SECBUFFER_TOKEN, nullptr};
        status = InitializeSecurityContextW(&credentials_, &context_, name.data(), kContextFlags, 0, 0, &inList, 0,
                                            nullptr, &outList, &attributes, &expiry);
        // A token goes out even with a failure: it tells the server why.
        const bool sent = SendToken(socket_, out, deadline);
        if (status == SEC_E_INCOMPLETE_MESSAGE) {
            needMore = true;
            continue;
        }
        // The server asks for a certificate of ours: the handshake goes on without one.
        if (status == SEC_I_INCOMPLETE_CREDENTIALS) {
            needMore = false;
            continue;
        }
        if (in[1].BufferType == SECBUFFER_EXTRA) received_.erase(0, received_.size() - in[1].cbBuffer);
        else received_.clear();
        if (!sent) {
            if (MillisecondsLeft(deadline) == 0) error = kFetchTimeRanOut;
            return false;
        }
        if (status == SEC_E_OK) break;
        if (status != SEC_I_CONTINUE_NEEDED) return false;
        needMore = received_.empty();
    }
    if (QueryContextAttributesW(&context_, SECPKG_ATTR_STREAM_SIZES, &sizes_) != SEC_E_OK || sizes_.cbMaximumMessage == 0)
        return false;
    error.clear();
    return true;
}

bool TlsChannel::CheckCertificate(const std::wstring& target, std::uint64_t deadline, std::string& error) {
    error = kCertificateRefused;
    PCCERT_CONTEXT certificate = nullptr;
    if (QueryContextAttributesW(&context_, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &certificate) != SEC_E_OK || !certificate)
        return false;
    LPSTR serverUse[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH)};
    CERT_CHAIN_PARA chainSettings{};
    chainSettings.cbSize = sizeof chainSettings;
    chainSettings.RequestedUsage.dwType = USAGE_MATCH_TYPE_OR;
    chainSettings.RequestedUsage.Usage.cUsageIdentifier = 1;
    chainSettings.RequestedUsage.Usage.rgpszUsageIdentifier = serverUse;
    // What the chain fetches ends with the transfer's deadline, all fetches together.
    chainSettings.dwUrlRetrievalTimeout = std::max<DWORD>(1, std::min<DWORD>(MillisecondsLeft(deadline), 0x7FFFFFFF));
    const DWORD chainFlags = CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT | CERT_CHAIN_REVOCATION_ACCUMULATIVE_TIMEOUT;
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    bool built = CertGetCertificateChain(nullptr, certificate, nullptr, certificate->hCertStore, &chainSettings,
                                         chainFlags, nullptr, &chain);
    if (!built && GetLastError() == static_cast<DWORD>(E_INVALIDARG)) {
        // A system that knows the settings without the time-out (Wine knows
        // two sizes only); its fetches keep their own time-outs.
        chainSettings.cbSize = offsetof(CERT_CHAIN_PARA, RequestedIssuancePolicy);
        built = CertGetCertificateChain(nullptr, certificate, nullptr, certificate->hCertStore, &chainSettings,
                                        chainFlags, nullptr, &chain);
    }
    bool trusted = false;
    if (built && chain) {
        std::wstring name = target;
        SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
        ssl.cbStruct = sizeof ssl;
        ssl.dwAuthType = AUTHTYPE_SERVER;
        ssl.fdwChecks = kRevocationJudgedApart;
        ssl.pwszServerName = name.data();
        CERT_CHAIN_POLICY_PARA policy{};
        policy.cbSize = sizeof policy;
        policy.dwFlags = CERT_CHAIN_POLICY_IGNORE_ALL_REV_UNKNOWN_FLAGS;
        policy.pvExtraPolicyPara = &ssl;
        CERT_CHAIN_POLICY_STATUS verdict{};
        verdict.cbSize = sizeof verdict;
        trusted = CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &verdict) &&
                  verdict.dwError == 0 && !(chain->TrustStatus.dwErrorStatus & CERT_TRUST_IS_REVOKED);
        CertFreeCertificateChain(chain);
    }
    CertFreeCertificateContext(certificate);
    if (!trusted && MillisecondsLeft(deadline) == 0) error = kFetchTimeRanOut;
    if (trusted) error.clear();
    return trusted;
}

bool TlsChannel::SendAll(std::string_view bytes, std::uint64_t deadline) {
    while (!bytes.empty()) {
        const std::size_t length = std::min<std::size_t>(bytes.size(), sizes_.cbMaximumMessage);
        std::string record(sizes_.cbHeader + length + sizes_.cbTrailer, '\0');
        std::memcpy(record.data() + sizes_.cbHeader, bytes.data(), length);
        SecBuffer parts[4] = {
            {sizes_.cbHeader, SECBUFFER_STREAM_HEADER, record.data()},
            {static_cast<ULONG>(length), SECBUFFER_DATA, record.data() + sizes_.cbHeader},
            {sizes_.cbTrailer, SECBUFFER_STREAM_TRAILER, record.data() + sizes_.cbHeader + length},
            {0, SECBUFFER_EMPTY, nullptr},
        };
        SecBufferDesc list{SECBUFFER_VERSION, 4, parts};
        if (EncryptMessage(&context_, 0, &list, 0) != SEC_E_OK) return false;
        const std::size_t total = std::size_t{parts[0].cbBuffer} + parts[1].cbBuffer + parts[2].cbBuffer;
        if (total > record.size() || !SendAllBytes(socket_, std::string_view(record.data(), total), deadline)) return false;
        bytes.remove_prefix(length);
    }
    return true;
}

int TlsChannel::Receive(std::string& into, std::uint64_t deadline) {
    for (;;) {
        if (!received_.empty()) {
            SecBuffer parts[4] = {{static_cast<ULONG>(received_.size()), SECBUFFER_DATA, received_.data()},
                                  {0, SECBUFFER_EMPTY, nullptr},
                                  {0, SECBUFFER_EMPTY, nullptr},
                                  {0, SECBUFFER_EMPTY, nullptr}};
            SecBufferDesc list{SECBUFFER_VERSION, 4, parts};
            const SECURITY_STATUS status = DecryptMessage(&context_, &list, 0, nullptr);
            if (status == SEC_E_OK) {
                // The data is decrypted in place; what follows the record is extra.
                std::size_t got = 0, extra = 0;
                for (const SecBuffer& part : parts) {
                    if (part.BufferType == SECBUFFER_DATA && part.pvBuffer) {
                        into.append(static_cast<const char*>(part.pvBuffer), part.cbBuffer);
                        got += part.cbBuffer;
                    } else if (part.BufferType == SECBUFFER_EXTRA) {
                        extra = std::min<std::size_t>(part.cbBuffer, received_.size());
                    }
                }
                received_.erase(0, received_.size() - extra);
                if (got > 0) return static_cast<int>(got);
                continue;  // a record without data
            }
            if (status == SEC_I_CONTEXT_EXPIRED) return 0;  // the server closed the session
            if (status != SEC_E_INCOMPLETE_MESSAGE) return -1;
            if (received_.size() > kMaxHandshakeBytes) return -1;
        }
        const std::size_t before = received_.size();
        const int got = ReceiveBytes(socket_, received_, deadline);
        // A connection closed without the session's own end ends the stream,
        // as long as no record was left half.
        if (got == 0) return before == 0 ? 0 : -1;
        if (got < 0) return got;
    }
}

}  // namespace vardel::platform::windows_layer
