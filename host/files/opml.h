// Lists of feeds in OPML, as feed readers import and export them.
#pragma once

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
// error saying why, when the text is no well-formed XML or its root is not
// "opml". No entity is expanded and nothing is fetched.
bool ReadOpml(const std::string& content, std::vector<FeedOutline>& feeds, std::string& error);

// An OPML 2.0 document with one outline per feed (type "rss", text and title the
// name, xmlUrl the address), in UTF-8.
std::string WriteOpml(const std::vector<FeedOutline>& feeds, const std::string& title);

}  // namespace newsmeter
