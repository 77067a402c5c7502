// Fuzzes the resolution and escaping of web addresses: no crash, no read out of
// bounds; a resolved address has a scheme and resolves to the same address
// against any base, and an escaped address is printable ASCII without blanks, double quotes
// or angle brackets, and stays as it is when escaped again.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_check.h"
#include "host/meters/web_address.h"

namespace {

bool Escaped(const std::string& address) {
    for (const char c : address) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F || c == '"' || c == '<' || c == '>') return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string base = input.ConsumeRandomLengthString(128);
    const std::string other = input.ConsumeRandomLengthString(64);
    const std::string reference = input.ConsumeRemainingBytesAsString();

    const std::string resolved = newsmeter::ResolveAddress(base, reference);
    if (!resolved.empty()) {
        FUZZ_REQUIRE(newsmeter::HasScheme(resolved));
        // It stands as it is against any base, once its dot segments are gone
        // (the base's path, taken as it is for an empty reference, may have some).
        const std::string standing = newsmeter::ResolveAddress(other, resolved);
        FUZZ_REQUIRE(standing == newsmeter::ResolveAddress(base, resolved));
        FUZZ_REQUIRE(newsmeter::ResolveAddress(other, standing) == standing);
    }
    const std::string escaped = newsmeter::EscapedAddress(reference);
    FUZZ_REQUIRE(Escaped(escaped));
    FUZZ_REQUIRE(newsmeter::EscapedAddress(escaped) == escaped);
    if (newsmeter::IsWebAddressWithHost(reference)) FUZZ_REQUIRE(newsmeter::HasScheme(reference));
    return 0;
}
