// Feeds that moved for good: when the plug-in reached a site's feed only through
// permanent redirects (301 or 308 on every hop), the Linux layer's HTTP cache
// names the new address (platform/linux/http_moved.h), and newsmeter writes it
// into the site list in place of the old one, as `sites set` does (the line
// keeps its place and blanks, under the folder's lock), but keeps the site's
// feed copy and download stamp: the feed is the same. It says so once on
// standard error (the run that changed the line) and in the fetch record, so
// that `fetches` says it too. Temporary redirects change nothing.
#pragma once

#include "host/plugin/plugin_host.h"
#include "host/plugin/session.h"
#include "host/plugin/text_codec.h"
#include "host/state/fetch_record.h"

namespace newsmeter {

// The reason an ok fetch outcome carries in the record once its site moved:
// "moved permanently from OLD ADDRESS".
inline constexpr char kMovedFrom[] = "moved permanently from ";

// Follows the moves of the feeds the plug-in reached since the last call
// (HostWindow::TakeReached). quiet: nothing on standard error (polybar).
void FollowMovedFeeds(const Session& session, const TextCodec& codec, HostWindow& window, FetchRecord* record,
                      bool quiet);

}  // namespace newsmeter
