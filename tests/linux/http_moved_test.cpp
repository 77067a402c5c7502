// Where a feed moved for good: locations made absolute, and only a chain of
// permanent redirects that reaches the feed names a new address.
#include <gtest/gtest.h>

#include "platform/linux/http_moved.h"

namespace vardel::testing {
namespace {

using platform::linux_layer::PermanentlyMovedTo;
using platform::linux_layer::ResolveLocation;
using platform::linux_layer::ResponseHop;

// Each case resolves one Location against a base that has a path, a query and a fragment. A
// scheme-relative location takes the base's https. A rooted path replaces the whole path. A bare
// name replaces only the last segment, feed.xml. Dot segments collapse, and surplus ".." segments
// stop at the root. A query alone keeps the path, and a fragment alone keeps path and query. A
// non-http scheme, an empty location or a location with a space gives nullopt.
TEST(MovedFeeds, LocationsAreMadeAbsolute) {
    const std::string base = "https://news.example/a/b/feed.xml?x=1#top";
    const struct {
        const char* location;
        std::optional<std::string> absolute;
    } cases[] = {
        {"http://other.example/rss", "http://other.example/rss"},
        {"//cdn.example/f.xml", "https://cdn.example/f.xml"},
        {"/rss.xml", "https://news.example/rss.xml"},
        {"new.xml", "https://news.example/a/b/new.xml"},
        {"../c/./d.xml?y=2", "https://news.example/a/c/d.xml?y=2"},
        {"../../../../up.xml", "https://news.example/up.xml"},
        {"?z=3", "https://news.example/a/b/feed.xml?z=3"},
        {"#frag", "https://news.example/a/b/feed.xml?x=1#frag"},
        {"ftp://files.example/f.xml", std::nullopt},
        {"", std::nullopt},
        {"new feed.xml", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        EXPECT_EQ(ResolveLocation(base, c.location), c.absolute);
    }
    // A base with no path resolves a bare name as if its path were "/". A base with no scheme and
    // host gives nullopt, even for a rooted location.
    EXPECT_EQ(ResolveLocation("https://news.example", "feed.xml"), "https://news.example/feed.xml");
    EXPECT_EQ(ResolveLocation("feeds/local.xml", "/x"), std::nullopt);
}

// Each hop is a status with its Location, in the order the server answered, starting from url.
TEST(MovedFeeds, OnlyPermanentRedirectsToTheFeedMoveIt) {
    const std::string url = "http://old.example/rss";
    const struct {
        const char* what;
        std::vector<ResponseHop> hops;
        std::optional<std::string> moved;
    } cases[] = {
        {"301", {{301, "http://new.example/rss"}, {200, ""}}, "http://new.example/rss"},
        {"308 then 301, relative", {{308, "/v2/rss"}, {301, "feed.xml"}, {200, ""}}, "http://old.example/v2/feed.xml"},
        {"a 304 at the end", {{301, "https://old.example/rss"}, {304, ""}}, "https://old.example/rss"},
        {"a 100 before", {{100, ""}, {301, "http://new.example/rss"}, {200, ""}}, "http://new.example/rss"},
        {"302", {{302, "http://new.example/rss"}, {200, ""}}, std::nullopt},
        {"301 then 307", {{301, "http://new.example/rss"}, {307, "http://x.example/rss"}, {200, ""}}, std::nullopt},
        {"303", {{303, "http://new.example/rss"}, {200, ""}}, std::nullopt},
        {"no redirect", {{200, ""}}, std::nullopt},
        {"ends in an error", {{301, "http://new.example/rss"}, {404, ""}}, std::nullopt},
        {"a 301 not followed", {{301, "http://new.example/rss"}}, std::nullopt},
        {"back to itself", {{301, "/tmp"}, {301, "/rss"}, {200, ""}}, std::nullopt},
        {"no location", {{301, ""}, {200, ""}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PermanentlyMovedTo(url, c.hops), c.moved);
    }
    // A login in the address would be lost in the new one.
    EXPECT_EQ(PermanentlyMovedTo("http://u:p@old.example/rss", {{301, "http://new.example/rss"}, {200, ""}}),
              std::nullopt);
}

}  // namespace
}  // namespace vardel::testing
