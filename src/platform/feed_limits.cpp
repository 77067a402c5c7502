/*
 * Builds the English sentences that report a feed passing one of its bounds, with numbers taken
 * from the bounds or from the caller. Sizes print in MiB and times in seconds when they divide
 * evenly, and each sentence is put together by appending its pieces through Told.
 */
#include "platform/feed_limits.h"

namespace vardel::platform {

namespace {

// before, the number, after: one sentence, built by appending (GCC 12 warns of
// overlapping copies in a chain of "text" + std::string + "text").
std::string Told(const char* before, std::uint64_t number, const char* after) {
    std::string text = before;
    text += std::to_string(number);
    text += after;
    return text;
}

}  // namespace

std::string TooLargeText(std::uint64_t bytes) {
    constexpr std::uint64_t kMiB = 1024 * 1024;
    // 16777216 gives "larger than 16 MiB unpacked", 1000 gives "larger than 1000 bytes unpacked",
    // and 0 counts as a whole 0 MiB.
    if (bytes % kMiB == 0) return Told("larger than ", bytes / kMiB, " MiB unpacked");
    return Told("larger than ", bytes, " bytes unpacked");
}

std::string DurationText(std::uint32_t milliseconds) {
    // 30000 gives "30 s" and 250 gives "250 ms".
    if (milliseconds % 1000 == 0) return Told("", milliseconds / 1000, " s");
    return Told("", milliseconds, " ms");
}

std::string ParseTimeRanOut(std::uint32_t limitMs) {
    std::string text = "The time limit of ";
    text += DurationText(limitMs);
    text += " ran out while the document was parsed.";
    return text;
}

// The counts come from the header's constants, so these sentences follow any change to them.
std::string TooManyAttributes() { return Told("An element has more than ", kMaxAttributesPerElement, " attributes."); }

std::string TooManyNamespaceDeclarations() {
    return Told("More than ", kMaxNamespaceDeclarationsInScope, " namespace declarations are in scope at one element.");
}

std::string TooManyEntityDeclarations() {
    return Told("The document type declares more than ", kMaxEntityDeclarations, " entities.");
}

std::string TooManyAttributeDefaults() {
    return Told("The document type gives more than ", kMaxAttributeDefaults, " attribute defaults.");
}

std::string ExpansionOverBudget(std::uint64_t limit) {
    return Told("The entity references expand to more than ", limit, " bytes.");
}

}  // namespace vardel::platform
