// Getting a site's feed: from its address, by an explicit HTTP request, and from
// its copy on disk.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vardel::feed {

// What one attempt to get a site's feed from its address ended with, for the
// host to tell its user; texts in the plug-in's code page.
struct FetchOutcome {
    // NotAFeed: parsed and installed like a feed, but a web page.
    enum class Kind { Parsed, HttpStatus, TransportError, NotWellFormed, NotAFeed };
    Kind kind = Kind::Parsed;
    std::int32_t httpStatus = 0;  // the last status received; 0 when none was
    std::string reason;           // "parsed", the status's reason, the transport's
                                  // error, the parser's reason or "a web page"
};

// HostFolder + "plugins\Vardel\" + the site's blank-trimmed name + ".xml"; empty
// when the name cannot name a file in the plug-in's folder (files::IsFeedCopyName).
std::string FeedCopyPath(std::int32_t site);

// Fetches the address by an HTTP GET, parses the response and installs it as the
// site's feed document (saving and stamping it in disk-copy mode). What it ended
// with goes to outcome when given.
bool HttpFetch(std::string_view address, std::int16_t site, FetchOutcome* outcome = nullptr);

// Loads the site's address through the XML document component, falling back to
// HttpFetch on a parse error other than resource-not-found. What it ended with
// goes to outcome when given (untouched for a site number that names no site).
bool DownloadFeed(std::int16_t site, FetchOutcome* outcome = nullptr);

// Installs the site's feed copy from disk.
void LoadFeedCopy(std::int32_t site);

}  // namespace vardel::feed
