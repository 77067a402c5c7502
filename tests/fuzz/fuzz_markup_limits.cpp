// Fuzzes the markup scan that refuses documents no feed is: no crash, no read
// out of bounds, and the verdict does not depend on how the bytes come in
// pieces (the Linux layer hands it the parser's reads, the Windows layer a
// stream's), with and without the document type's count.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "platform/markup_limits.h"

using vardel::platform::MarkupLimits;

namespace {

struct Verdict {
    bool accepted;
    std::string refusal;
};

// The document scanned in pieces of the given size (0: in one piece).
Verdict Scan(std::string_view document, bool unicodeText, bool countDocumentType, std::size_t piece) {
    MarkupLimits limits(unicodeText);
    if (countDocumentType) limits.CountDocumentType(document.size());
    bool accepted = true;
    if (piece == 0) {
        accepted = limits.See(document);
    } else {
        for (std::size_t at = 0; at < document.size(); at += piece)
            accepted = limits.See(document.substr(at, piece)) && accepted;
    }
    if (countDocumentType) accepted = limits.Conclude(document.size()) && accepted;
    return {accepted, limits.Refusal()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // The first byte: the mode, and the size of the pieces.
    const unsigned mode = data[0];
    const std::string_view document(reinterpret_cast<const char*>(data) + 1, size - 1);
    const bool unicodeText = mode & 1;
    const bool countDocumentType = mode & 2;
    const std::size_t piece = 1 + (mode >> 2);
    const Verdict whole = Scan(document, unicodeText, countDocumentType, 0);
    const Verdict pieces = Scan(document, unicodeText, countDocumentType, piece);
    FUZZ_REQUIRE(whole.accepted == pieces.accepted && whole.refusal == pieces.refusal);
    FUZZ_REQUIRE(whole.accepted == whole.refusal.empty());
    return 0;
}
