// What the components' LOAD is given: an http or https address, a "file:"
// address, or a path. Both layers tell them apart the same way.
#pragma once

#include <string>
#include <string_view>

namespace vardel::platform {

// prefix in lower case; ASCII letters only, whatever the locale (in a Turkish one
// "I" has another lower case).
bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix);

bool IsHttpAddress(std::string_view address);  // http:// or https://
bool IsFileAddress(std::string_view address);  // file:

// The address without the login it may carry ("https://user:secret@host/feed"
// gives "https://host/feed"), for everything a person or a record is shown; an
// address without one comes back as it is.
std::string WithoutUserinfo(std::string_view address);

// The local path of a "file:" address: "file:///dir/f.xml", "file://localhost/dir/f.xml"
// and "file:/dir/f.xml" all give "/dir/f.xml", "file://host/share/f.xml" gives
// "//host/share/f.xml"; %XX escapes are decoded.
std::string PathOfFileUrl(std::string_view url);

}  // namespace vardel::platform
