// The title a feed gives itself (its channel's or its feed element's), read by
// a small scanner of its bytes, as a name for a new site.
#pragma once

#include <string>
#include <string_view>

namespace newsmeter {

// The feed's own title in UTF-8, blanks folded, at most 200 bytes: the first
// title element of the document before any item or entry, its character
// references and CDATA read; the bytes as UTF-8, or as Windows-1252 when they
// are no UTF-8 and the XML declaration names ISO-8859-1 or Windows-1252. Empty
// when there is none.
std::string FeedTitle(std::string_view feed);

}  // namespace newsmeter
