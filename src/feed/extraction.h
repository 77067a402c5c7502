// Template-driven extraction: turns a site's feed document into an instance's text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/instance_settings.h"
#include "platform/components.h"

namespace vardel::feed {

// An instance's text keeps at most this many characters; the extraction's
// output is cut to it.
inline constexpr std::size_t kTextLength = 2047;

// The extraction's working limits, which only hostile feeds reach.
//
// Each field's value replaces the field's marker in the whole output collected so
// far, so a value that holds its own marker twice doubles the output with every
// item (40 items would need 2^40 copies of it). The output is therefore a
// fixed-capacity text of kOutputCapacity bytes: what an append or a replacement
// would put beyond it is cut without notice (never inside a character), and later
// items still fill the markers in what is kept. Values can also keep a marker at
// the output's start, or multiply markers within an item, so that every item
// rewrites the whole output and every field searches it again. Each replacement
// that changes the output therefore costs its length from the first occurrence on
// times the number of the template's fields, and once the costs reach
// kReplacementBudget no further item is taken.
//
// Neither limit changes an ordinary meter's text. The stored 2047 characters
// depend on the first 2047 of the output and the 256 after them, where a marker
// may still be completed. With the entity filter they are the first 1023
// characters of what the numeric pass gives, and the pass gives those alike from
// a cut output as long as it makes 2,258 characters of it (in each of its 247
// runs, a reference cut in two holds back at most 5 bytes): from at most 6 bytes
// each ("&#228;"), 13,548 bytes of output. 64 KiB is nearly five times that. An
// ordinary output gets there through items taken with the entity filter on, or
// through one huge value; what is cut is never stored, and later items still fill
// any marker in what is kept. The replacements of an ordinary item rewrite only
// what follows their marker in the item's own copy of the template (at most 199
// bytes), so an item costs at most fields * fields * 199: 42 for the default
// template, at most 1,791 with three fields and 19,900 with ten, so that 4 MiB
// last 2,342 and 210 items, which give far more than 13,548 bytes of output. A
// value that holds the marker of an earlier field, which the next item fills,
// adds about one item's text times the number of fields.
inline constexpr std::size_t kOutputCapacity = 64 * 1024;
inline constexpr std::uint64_t kReplacementBudget = 64 * kOutputCapacity;

// The text of an instance with these settings, from its site's feed document, by
// key node, line range and template, with the instance's filters; at most
// kTextLength characters. The caller stores it as the instance's text.
std::string ExtractFeedText(const config::InstanceSettings& settings, std::string_view templateText,
                            std::string_view keyNode);

// One item of a site's document with the fields a host reads of it (texts in
// the plug-in's code page, uncut; see ExtractItemRecords).
struct ItemRecord {
    long position = 0;     // among the items, from 1
    bool shown = false;    // within the instance's line range
    std::string display;   // the attribute text and the template filled from this item alone
    bool displayCut = false;  // the display reached the output's capacity (or the entity buffer)
    std::string title, link, atomHref, guid;
    std::string published, updated;  // as given
    std::string rootBase, itemBase, linkBase;  // xml:base attributes
};

struct ItemRecordList {
    std::string itemName;  // what the items were read by
    std::vector<ItemRecord> items;
    std::size_t leftOut = 0;  // items beyond the limit
};

// The items of the instance's site's document by the key node, at most limit
// of them, each as the template and the instance's filters make it (the
// entity filter included; not the remove-string). A key node of "item" in a
// document without items but with Atom entries reads those (and "entry" the
// other way round), so that a host can show a site of the other kind.
ItemRecordList ExtractItemRecords(const config::InstanceSettings& settings, std::string_view templateText,
                                  std::string_view keyNode, std::size_t limit);

// Sets the current document to the feed document of the settings' site (empty
// when the site has none or cannot be resolved).
void BindFeedDocument(const config::InstanceSettings& settings);

// The document an extraction is reading; released at the end of each extraction
// and when the library unloads.
platform::DocumentRef& CurrentDocument();

// Only ASCII letters and digits; true for the empty text.
bool IsAlphanumeric(std::string_view text);

}  // namespace vardel::feed
