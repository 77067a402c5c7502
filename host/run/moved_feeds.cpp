/*
 * Rewrites the site list for feeds that moved: for each feed the window hands over, it asks for
 * the moved address and changes the matching line inside SiteListFile::Change. It notes the
 * change, unless quiet, and stores a copy of the site's last fetch outcome carrying the new
 * address. A change that ends Failed is warned about unless quiet; any other result but Done skips
 * the site silently.
 */
#include "host/run/moved_feeds.h"

#include "host/files/site_list_file.h"
#include "host/messages.h"
#include "platform/addresses.h"

#if !defined(_WIN32)
#include "platform/linux/http_cache.h"
#endif

namespace newsmeter {
namespace {

// The address the HTTP cache says the feed of this address moved to; "" for none.
std::string MovedAddress(const std::string& address) {
#if defined(_WIN32)
    // The system's components follow redirects without telling which.
    (void)address;
    // With no moved address, FollowMovedFeeds skips every feed on Windows, so the site list is
    // never changed there.
    return {};
#else
    return vardel::platform::linux_layer::MovedAddressOf(address);
#endif
}

}  // namespace

void FollowMovedFeeds(const Session& session, const TextCodec& codec, HostWindow& window, FetchRecord* record,
                      bool quiet) {
    using vardel::platform::WithoutUserinfo;
    for (const ReachedFeed& reached : window.TakeReached()) {
        const std::string moved = MovedAddress(reached.address);
        if (moved.empty()) continue;
        const vardel::text::CodePage& page = codec.PluginCodePage();
        // The site list is read in the plug-in's code page, so the site and the fetched address
        // are converted before they are compared with its lines.
        const std::string site = page.FromUtf8(reached.site);
        const std::string was = page.FromUtf8(reached.address);
        SiteListFile file(session.folder, page);
        std::string name;
        const ChangeOutcome outcome = file.Change([&](SiteList& list) {
            const int found = list.Find(site);
            // Only the address the plug-in fetched gives way: another run may
            // have changed the line meanwhile.
            if (found < 0 || list.Sites()[static_cast<std::size_t>(found)].address != was) return std::string();
            // name feeds the note below and is set only when the line still holds the fetched
            // address.
            name = list.Sites()[static_cast<std::size_t>(found)].name;
            list.SetAddress(found, page.FromUtf8(moved));
            return std::string();
        });
        if (outcome.result != ChangeResult::Done) {
            if (outcome.result == ChangeResult::Failed && !quiet)
                Note("warning: " + reached.site + " moved permanently to " + WithoutUserinfo(moved) +
                     ", but the site list cannot say so: " + outcome.message);
            continue;
        }
        if (!quiet)
            Note(codec.PluginToUtf8(name) + ": moved permanently to " + WithoutUserinfo(moved) + "; the site list (" +
                 file.Path() + ") now says so");
        // The last outcome is copied, not changed: the copy gets the new address without userinfo
        // and the kMovedFrom reason. It goes into the record when there is one, and into the
        // window's fetch status.
        if (const FetchOutcome* last = window.Fetches().Last(reached.site)) {
            FetchOutcome now = *last;
            now.address = WithoutUserinfo(moved);
            now.reason = kMovedFrom + WithoutUserinfo(reached.address);
            if (record) record->Keep(now, SecondsNow());
            window.Fetches().Record(now);
        }
    }
}

}  // namespace newsmeter
