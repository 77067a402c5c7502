// Lists of feeds in OPML, as feed readers import and export them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace newsmeter {

struct FeedOutline {
    std::string name;     // UTF-8
    std::string address;  // UTF-8
};

// The feeds of an OPML 1.0 or 2.0 document: every outline with an "xmlUrl" (in
// any letter case), at any depth of nested outlines (a reader's folders), in
// document order. A feed's name is its "text", else its "title", else its
// address, with line breaks and runs of blanks made one blank. False, with
// error saying why, when the text is no well-formed XML, its root is not
// "opml", or it declares entities (which no feed reader writes, and which would
// let a small file expand to any size). Nothing is fetched.
bool ReadOpml(const std::string& content, std::vector<FeedOutline>& feeds, std::string& error);

// The largest OPML file newsmeter reads: 32,767 feeds (as many as the plug-in
// keeps) with long names, addresses and descriptions take a few MB.
inline constexpr std::uint64_t kMaxOpmlBytes = 32 * 1024 * 1024;


// An OPML 2.0 document with one outline per feed (type "rss", text and title the
// name, xmlUrl the address), in UTF-8.
std::string WriteOpml(const std::vector<FeedOutline>& feeds, const std::string& title);

}  // namespace newsmeter
