// The feeds a web page names: the <link rel="alternate"> elements of its head
// with an RSS or Atom type, read by a small scanner of the page's bytes (heads
// are seldom well-formed XML), never by a parser that runs the page.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace newsmeter {

// What is read of a page at most: a head lies well within it.
inline constexpr std::size_t kMaxPageBytes = 1024 * 1024;
// The feeds of a page that are kept at most.
inline constexpr std::size_t kMaxPageFeeds = 20;

// Whether the bytes are a web page rather than a feed or another XML document:
// after a byte order mark, an XML declaration, comments and processing
// instructions, an HTML document type or an "html" element (in any letter case,
// with any prefix: an XHTML page is one too), or, on a page that leaves out
// its <html>, an element only a page's head or body starts with (head, body,
// meta, title, link, base, script, style).
bool IsWebPage(std::string_view bytes);

// Whether the bytes are in UTF-16 (a byte order mark, or a "<" of two bytes),
// which the page scanner does not read.
bool IsUtf16(std::string_view bytes);

struct PageFeed {
    std::string address;  // resolved, escaped (web_address.h), an http or https address
    std::string title;    // the link's title attribute, blanks folded; may be empty
    std::string type;     // "application/rss+xml" or "application/atom+xml"
};

// The feeds the page's head names, in the page's order, at most kMaxPageFeeds:
// each link whose rel has the word "alternate" and whose type is
// application/rss+xml or application/atom+xml (any letter case, parameters
// after ";" ignored), with an href that gives an http or https address against
// the page's base (its first <base href>, else its own address), and that is
// not the page itself (an href of "#"). The scan ends
// at the head's end or the body's start; comments, scripts, styles and
// templates are skipped. At most the first kMaxPageBytes are read.
std::vector<PageFeed> FeedsNamedBy(std::string_view page, std::string_view pageAddress);

}  // namespace newsmeter
