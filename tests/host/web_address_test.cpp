#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/meters/page_feeds.h"
#include "host/meters/web_address.h"

namespace newsmeter {
namespace {

struct Resolution {
    const char* base;
    const char* reference;
    const char* expected;
};

TEST(ResolveAddress, FollowsTheRfcExamples) {
    // RFC 3986, sections 5.4.1 and 5.4.2, on its base.
    const char* base = "http://a/b/c/d;p?q";
    const Resolution cases[] = {
        {base, "g:h", "g:h"},
        {base, "g", "http://a/b/c/g"},
        {base, "./g", "http://a/b/c/g"},
        {base, "g/", "http://a/b/c/g/"},
        {base, "/g", "http://a/g"},
        {base, "//g", "http://g"},
        {base, "?y", "http://a/b/c/d;p?y"},
        {base, "g?y", "http://a/b/c/g?y"},
        {base, "#s", "http://a/b/c/d;p?q#s"},
        {base, "g?y#s", "http://a/b/c/g?y#s"},
        {base, ";x", "http://a/b/c/;x"},
        {base, "", "http://a/b/c/d;p?q"},
        {base, ".", "http://a/b/c/"},
        {base, "./", "http://a/b/c/"},
        {base, "..", "http://a/b/"},
        {base, "../g", "http://a/b/g"},
        {base, "../..", "http://a/"},
        {base, "../../g", "http://a/g"},
        {base, "../../../g", "http://a/g"},
        {base, "../../../../g", "http://a/g"},
        {base, "/./g", "http://a/g"},
        {base, "/../g", "http://a/g"},
        {base, "g.", "http://a/b/c/g."},
        {base, ".g", "http://a/b/c/.g"},
        {base, "g..", "http://a/b/c/g.."},
        {base, "..g", "http://a/b/c/..g"},
        {base, "./../g", "http://a/b/g"},
        {base, "./g/.", "http://a/b/c/g/"},
        {base, "g/./h", "http://a/b/c/g/h"},
        {base, "g/../h", "http://a/b/c/h"},
        {base, "g;x=1/./y", "http://a/b/c/g;x=1/y"},
        {base, "g;x=1/../y", "http://a/b/c/y"},
        {base, "g?y/./x", "http://a/b/c/g?y/./x"},
        {base, "g#s/../x", "http://a/b/c/g#s/../x"},
        {base, "http:g", "http:g"},  // strict: a scheme of its own stands
    };
    for (const Resolution& c : cases)
        EXPECT_EQ(ResolveAddress(c.base, c.reference), c.expected) << c.reference;
}

TEST(ResolveAddress, FeedsAndTheirLinks) {
    const Resolution cases[] = {
        // A host without a path: the path starts with "/".
        {"https://zeitung.example", "artikel/5", "https://zeitung.example/artikel/5"},
        {"https://zeitung.example/feed/rss.xml", "/artikel/5", "https://zeitung.example/artikel/5"},
        {"https://zeitung.example/feed/rss.xml", "../artikel/5", "https://zeitung.example/artikel/5"},
        {"https://zeitung.example:8443/a/", "b?c=1&d=2", "https://zeitung.example:8443/a/b?c=1&d=2"},
        {"https://zeitung.example/feed", "//cdn.example/x", "https://cdn.example/x"},
        // A link of another scheme keeps it: the caller refuses what it does not open.
        {"https://zeitung.example/", "javascript:alert(1)", "javascript:alert(1)"},
        {"https://zeitung.example/", "HTTPS://Other.example/./a/../b", "HTTPS://Other.example/b"},
        // A first segment with ":" after a character no scheme has is a path.
        {"https://zeitung.example/a/", "1:2", "https://zeitung.example/a/1:2"},
        // Nothing to resolve against: a file path or another relative address.
        {"feeds/stadt.xml", "/artikel/5", ""},
        {"", "artikel/5", ""},
        {"", "https://x.example/", "https://x.example/"},
        // A file: base gives a file: address, which is no web address.
        {"file:///home/u/feed.xml", "a.html", "file:///home/u/a.html"},
    };
    for (const Resolution& c : cases)
        EXPECT_EQ(ResolveAddress(c.base, c.reference), c.expected) << c.base << " + " << c.reference;
}

TEST(WebAddress, HostAndEscapes) {
    EXPECT_TRUE(IsWebAddressWithHost("https://a.example/x"));
    EXPECT_TRUE(IsWebAddressWithHost("HTTP://user@a.example:80"));
    for (const char* no : {"https:///x", "https://", "http:x", "file:///x", "ftp://a.example/", "//a.example/",
                           "https://user@/x", "https://:80/"})
        EXPECT_FALSE(IsWebAddressWithHost(no)) << no;
    EXPECT_EQ(EscapedAddress(" \thttps://a.example/s\xC3\xBC\x64 x\n/\"<>`\r\n "),
              "https://a.example/s%C3%BCd%20x/%22%3C%3E%60");
    EXPECT_TRUE(HasScheme("mailto:x"));
    EXPECT_FALSE(HasScheme("/a:b"));
    EXPECT_FALSE(HasScheme(":a"));
}

TEST(PageFeeds, TellsAWebPageFromAFeed) {
    const struct {
        const char* start;
        bool page;
    } cases[] = {
        {"<!DOCTYPE html><html>", true},
        {"\xEF\xBB\xBF  <!doctype HTML>", true},
        {"<?xml version=\"1.0\"?>\n<!-- x --><!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0//EN\" \"x\"><html>", true},
        {"<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\"><head/></html>", true},
        {"<h:html xmlns:h=\"http://www.w3.org/1999/xhtml\">", true},
        {"<HTML><HEAD>", true},
        // A page that leaves out its <html> and begins with its head's content.
        {"<head><title>x</title>", true},
        {"<meta charset=utf-8><title>x</title>", true},
        {"<!-- x --><TITLE>x</TITLE>", true},
        {"<?xml version=\"1.0\"?><rss version=\"2.0\">", false},
        {"<feed xmlns=\"http://www.w3.org/2005/Atom\">", false},
        {"<rdf:RDF>", false},
        {"<!DOCTYPE rss><rss>", false},
        {"<!DOCTYPE htmlx><htmlx>", false},
        {"<data><html/></data>", false},
        {"{\"json\": 1}", false},
        {"", false},
        {"<!-- never closed", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsWebPage(c.start), c.page) << c.start;
}

std::vector<std::string> Addresses(const std::vector<PageFeed>& feeds) {
    std::vector<std::string> addresses;
    for (const PageFeed& feed : feeds) addresses.push_back(feed.address);
    return addresses;
}

TEST(PageFeeds, FindsTheFeedLinksOfTheHead) {
    const std::string page = "https://site.example/blog/index.html";
    const struct {
        const char* head;
        std::vector<std::string> expected;
    } cases[] = {
        {"<link rel=alternate type=application/rss+xml href=rss.xml>", {"https://site.example/blog/rss.xml"}},
        {"<link href='/a.atom' type='application/atom+xml' rel='Alternate'/>", {"https://site.example/a.atom"}},
        {"<LINK REL=\"feed alternate\" TYPE=\" Application/RSS+XML ; charset=UTF-8 \" HREF=\"x?a=1&amp;b=&#50;\">",
         {"https://site.example/blog/x?a=1&b=2"}},
        // Not feeds: another rel or type, no href, another scheme.
        {"<link rel=stylesheet type=application/rss+xml href=a><link rel=alternate type=text/html href=b>"
         "<link rel=alternate type=application/rss+xml><link rel=alternate type=application/rss+xml "
         "href='javascript:x'><link rel=alternate type=application/rss+xml href='file:///etc/passwd'>",
         {}},
        // Comments, scripts, styles and titles hold no links; the body's do not count.
        {"<!-- <link rel=alternate type=application/rss+xml href=c> --><script>'<link rel=alternate "
         "type=application/rss+xml href=s></head>'</script><style>/* <link> */</style>"
         "<title><link rel=alternate type=application/rss+xml href=t></title>"
         "<link rel=alternate type=application/rss+xml href=real></head><body>"
         "<link rel=alternate type=application/rss+xml href=body>",
         {"https://site.example/blog/real"}},
        // A base of the page, and the first href of a link; one address once.
        {"<base href='/other/'><link rel=alternate type=application/atom+xml href=a href=b>"
         "<link rel=alternate type=application/rss+xml href=/other/a>",
         {"https://site.example/other/a"}},
        // An attribute without its closing quote ends the scan without a fault.
        {"<link rel=alternate type=application/rss+xml href=\"x", {"https://site.example/blog/x"}},
        {"<link rel=alternate type=application/rss+xml href=", {}},
        {"<", {}},
        // A link to the page itself names no feed.
        {"<link rel=alternate type=application/rss+xml href='#'>"
         "<link rel=alternate type=application/rss+xml href='index.html#feed'>",
         {}},
        // Numeric references of any length; a named one too long stays as it is.
        {"<link rel=alternate type=application/rss+xml href='a&#0000000000000000000065;b&#x00000000000000000042;'>"
         "<link rel=alternate type=application/rss+xml href='c&ampx;d&#65'>",
         {"https://site.example/blog/aAbB", "https://site.example/blog/c&ampx;d&#65"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Addresses(FeedsNamedBy(c.head, page)), c.expected) << c.head;
}

TEST(PageFeeds, KeepsTitleAndTypeAndIsBounded) {
    std::vector<PageFeed> feeds = FeedsNamedBy(
        "<link rel=alternate type=application/atom+xml title=' Alle\n Beitr&#228;ge ' href=a>", "http://s.example/");
    ASSERT_EQ(feeds.size(), 1u);
    EXPECT_EQ(feeds[0].title, "Alle Beitr\xC3\xA4ge");
    EXPECT_EQ(feeds[0].type, "application/atom+xml");

    std::string many;
    for (int i = 0; i < 50; ++i)
        many += "<link rel=alternate type=application/rss+xml href=/f" + std::to_string(i) + ">";
    EXPECT_EQ(FeedsNamedBy(many, "http://s.example/").size(), kMaxPageFeeds);

    // An attribute of many "&" without a ";" (each looks only as far as a
    // reference reaches): read once.
    const std::string ampersands = "<link rel=alternate type=application/rss+xml title='" +
                                   std::string(kMaxPageBytes / 2, '&') + "' href=t>";
    EXPECT_EQ(FeedsNamedBy(ampersands, "http://s.example/").size(), 1u);

    EXPECT_TRUE(IsUtf16("\xFF\xFE<\0h\0"));
    EXPECT_TRUE(IsUtf16(std::string("<\0h\0", 4)));
    EXPECT_FALSE(IsUtf16("<html>"));

    // Past the first kMaxPageBytes nothing is read.
    const std::string late = std::string(kMaxPageBytes, ' ') + "<link rel=alternate type=application/rss+xml href=x>";
    EXPECT_TRUE(FeedsNamedBy(late, "http://s.example/").empty());
}

}  // namespace
}  // namespace newsmeter
