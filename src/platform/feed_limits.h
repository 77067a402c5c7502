// The bounds every platform layer holds a feed to, and how each is told when a
// feed passes it: the size of a body or a feed copy, the redirects of one fetch,
// shapes of markup that no feed has, what entity references may expand to, and
// the time limit of a site's fetch. The Linux layer checks them in its own
// transfer and parser; the Windows layer, whose system components cannot be
// given these limits, checks what goes into them and what comes out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vardel::platform {

// The most a feed may have: a body (counted unpacked), a feed copy, a document
// as the components write it.
inline constexpr std::size_t kMaxFeedBytes = 16u * 1024u * 1024u;
inline constexpr long kMaxRedirects = 5;

// Far above what real feeds use (a few attributes per element, a root element
// with up to some twenty namespace declarations, a few hundred entities for the
// names of HTML characters, attribute defaults hardly ever), and low enough that
// a document of the largest size a body may have that stays within them parses
// in about the time of an ordinary one.
inline constexpr std::size_t kMaxAttributesPerElement = 128;
inline constexpr std::size_t kMaxNamespaceDeclarationsInScope = 64;
inline constexpr std::size_t kMaxEntityDeclarations = 10'000;
// Every element of a type is given its defaults (a namespace declaration among
// them applies to it), and each is looked for among its attributes.
inline constexpr std::size_t kMaxAttributeDefaults = 128;

// What the entity references of one document may expand to, summed over all of
// them: this many bytes, or the document's own size if that is larger. A document
// beyond it is not well-formed.
inline constexpr std::uint64_t kEntityExpansionBudget = 10u * 1024u * 1024u;

// ERRORCODE of a document refused for its shape, its expansion or its time.
inline constexpr std::int32_t kDocumentRefused = static_cast<std::int32_t>(0xC00CE50Du);

// REASONs (ending in CR LF, as the Windows component's do) of loads that fail
// before any parse, and of a document the component gave no reason for.
inline constexpr char kResourceNotFoundReason[] = "The system cannot locate the resource specified.\r\n";
inline constexpr char kObjectNotFoundReason[] = "The system cannot locate the object specified.\r\n";
inline constexpr char kAccessDeniedReason[] = "Access is denied.\r\n";
inline constexpr char kNotParsedReason[] = "The document could not be parsed.\r\n";

// Why a transfer did not complete, as the fetch reports say it.
inline constexpr char kFetchTimeRanOut[] = "the time limit of this fetch has run out";
// "larger than 16 MiB unpacked", or the bytes for a size that is no whole number
// of MiB.
std::string TooLargeText(std::uint64_t bytes);

// "30 s", or "250 ms" for a time that is no whole number of seconds.
std::string DurationText(std::uint32_t milliseconds);

// The sentences of the refusals (without CR LF).
std::string ParseTimeRanOut(std::uint32_t limitMs);
std::string TooManyAttributes();
std::string TooManyNamespaceDeclarations();
std::string TooManyEntityDeclarations();
std::string TooManyAttributeDefaults();
std::string ExpansionOverBudget(std::uint64_t limit);

}  // namespace vardel::platform
