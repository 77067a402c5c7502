#include "platform/feed_limits.h"

namespace vardel::platform {

std::string TooLargeText(std::uint64_t bytes) {
    constexpr std::uint64_t kMiB = 1024 * 1024;
    if (bytes % kMiB == 0) return "larger than " + std::to_string(bytes / kMiB) + " MiB unpacked";
    return "larger than " + std::to_string(bytes) + " bytes unpacked";
}

std::string DurationText(std::uint32_t milliseconds) {
    if (milliseconds % 1000 == 0) return std::to_string(milliseconds / 1000) + " s";
    return std::to_string(milliseconds) + " ms";
}

std::string ParseTimeRanOut(std::uint32_t limitMs) {
    return "The time limit of " + DurationText(limitMs) + " ran out while the document was parsed.";
}

std::string TooManyAttributes() {
    return "An element has more than " + std::to_string(kMaxAttributesPerElement) + " attributes.";
}

std::string TooManyNamespaceDeclarations() {
    return "More than " + std::to_string(kMaxNamespaceDeclarationsInScope) +
           " namespace declarations are in scope at one element.";
}

std::string TooManyEntityDeclarations() {
    return "The document type declares more than " + std::to_string(kMaxEntityDeclarations) + " entities.";
}

std::string TooManyAttributeDefaults() {
    return "The document type gives more than " + std::to_string(kMaxAttributeDefaults) + " attribute defaults.";
}

std::string ExpansionOverBudget(std::uint64_t limit) {
    return "The entity references expand to more than " + std::to_string(limit) + " bytes.";
}

}  // namespace vardel::platform
