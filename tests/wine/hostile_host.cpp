// The product DLL against hostile servers, as a host runs it: each case is a host
// of its own (a thread with its own window, its own copy of Vardel2.dll, its own
// folder and loopback server), all at once, so that the cases that wait out the
// site's time limit (30 s, the plug-in's own) wait together. Every GetNews of a
// hostile site must return within the limit with the failure said (disk-copy
// mode: the copy message for the site's missing copy), and a plain feed of the
// same host right after must still show its title. Feed copies of each hostile
// shape are refused in under a second, each with the limit it passed. The
// servers that misbehave once are met over http and over https (through the
// fronts of tests/wine/https-front), and a site whose certificate is
// self-signed is refused before it is asked anything.
//
// usage: wine_hostile_host PATH\Vardel2.dll HTTPS_PORT SELF_SIGNED_PORT AUTHORITY.der
#include <windows.h>
#include <psapi.h>
#include <wincrypt.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/hostile_documents.h"
#include "support/http_server.h"
#include "wine/host_support.h"

namespace {

using namespace vardel::testing;
using Clock = std::chrono::steady_clock;

constexpr UINT kFolderQuery = 40024;
// A cycle in disk-copy mode downloads within the site's limit (30 s), then reads
// the copy within a limit of its own (here the copy is missing: at once, then its
// message shows). Alone a case takes 30.1 s; all at once on two processors, with
// the calls the limit left behind still busy, up to 47 s were seen.
constexpr auto kCycleBound = std::chrono::seconds(60);

const std::string kFeed =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\"><channel><title>T</title>"
    "<item><title>Erste Meldung</title><link>http://example.test/1</link></item></channel></rss>\n";
constexpr char kPlainText[] = "Erste Meldung%lhttp://example.test/1";

HttpReply Redirect(std::string location) {
    HttpReply reply;
    reply.status = 302;
    reply.headers.push_back({"Location", std::move(location)});
    return reply;
}

HttpReply Body(std::string body, std::string type = "application/xml") {
    HttpReply reply;
    reply.body = std::move(body);
    reply.contentType = std::move(type);
    return reply;
}

// A feed of about `bytes` bytes.
std::string LargeFeed(std::size_t bytes) {
    const std::string item = "<item><title>Meldung</title><description>" + std::string(400, 'x') + "</description></item>";
    return "<rss><channel><title>T</title>" + Repeat(item, bytes / item.size() + 1) + "</channel></rss>";
}

// An entity of 10,000 bytes referenced 15,000 times: 160 KB that stand for 150 MB.
std::string QuadraticEntity() {
    return "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY e \"" + std::string(10'000, 'x') +
           "\">]><rss><channel><item><title>" + Repeat("&e;", 50'000) + "</title></item></channel></rss>";
}

std::string FiftyThousandAttributes() {
    return "<rss><channel><item" + Attributes(50'000) + "><title>t</title></item></channel></rss>";
}

// A host of its own: the window answers the folder query with the host's folder.
LRESULT CALLBACK HostWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kFolderQuery)
        return static_cast<LRESULT>(GetWindowLongPtrA(window, GWLP_USERDATA));
    return DefWindowProcA(window, message, wparam, lparam);
}

class Host {
public:
    // A folder with the site list and a profile in disk-copy mode: a meter for
    // each site, named as the site.
    // isDLF 0: download-only mode; meterKeys: more keys of each meter's section.
    Host(const std::string& name, const std::string& dll, const std::vector<std::pair<std::string, std::string>>& sites,
         int isDLF = 1, const std::string& meterKeys = "")
        : name_(name) {
        folder_ = TempFolder() + "vardel-hostile-" + std::to_string(GetCurrentProcessId()) + "-" + name + "\\";
        CreateDirectoryA(folder_.c_str(), nullptr);
        CreateDirectoryA((folder_ + "plugins").c_str(), nullptr);
        CreateDirectoryA((folder_ + "plugins\\Vardel").c_str(), nullptr);
        std::string list = "[Sites]\r\n", profile = "[DLF]\r\nIsDLF=" + std::to_string(isDLF) + "\r\n";
        for (const auto& [site, address] : sites) {
            list += site + "=" + address + "\r\n";
            profile += "[" + site + "]\r\nSiteName=" + site + "\r\n" + meterKeys;
        }
        WriteTextFile(folder_ + "plugins\\Vardel\\Vardel2.ini", list);
        WriteTextFile(folder_ + "meters.ini", profile);
        // A copy of the DLL of its own: a library loaded twice is one library.
        dll_ = folder_ + "Vardel2.dll";
        CopyFileA(dll.c_str(), dll_.c_str(), FALSE);
        window_ = CreateWindowA("VardelHostileHost", name.c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
        SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(folder_.c_str()));
        loaded_ = plugin_.Load(dll_.c_str());
        CHECK(window_ != nullptr && loaded_);
    }

    // A copy of the library that a call left running still holds stays until the
    // process ends; the next run removes it.
    ~Host() {
        plugin_.Unload();
        DestroyWindow(window_);
        RemoveHostFolder(folder_);
    }

    static std::string TempFolder() {
        char temp[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, temp);
        return temp;
    }

    // What a host leaves in its folder, and the folder.
    static void RemoveHostFolder(const std::string& folder) {
        for (const std::string& files : {folder + "plugins\\Vardel\\", folder}) {
            WIN32_FIND_DATAA found;
            const HANDLE search = FindFirstFileA((files + "*").c_str(), &found);
            if (search == INVALID_HANDLE_VALUE) continue;
            do {
                DeleteFileA((files + found.cFileName).c_str());
            } while (FindNextFileA(search, &found));
            FindClose(search);
        }
        RemoveDirectoryA((folder + "plugins\\Vardel").c_str());
        RemoveDirectoryA((folder + "plugins").c_str());
        RemoveDirectoryA(folder.c_str());
    }

    // The folders earlier runs could not remove.
    static void RemoveEarlierFolders() {
        WIN32_FIND_DATAA found;
        const HANDLE search = FindFirstFileA((TempFolder() + "vardel-hostile-*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) return;
        do {
            RemoveHostFolder(TempFolder() + found.cFileName + "\\");
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }

    const std::string& Folder() const { return folder_; }
    std::string CopyPath(const std::string& site) const { return folder_ + "plugins\\Vardel\\" + site + ".xml"; }

    // A meter of the site, its text and how long GetNews took; started: when.
    std::string News(const std::string& site, Clock::duration& took, Clock::time_point* started = nullptr) {
        return NewsOf(Meter(site), took, started);
    }

    // A new meter of the site.
    int Meter(const std::string& site) {
        if (!loaded_) return 0;
        const int instance = plugin_.dllstartup(window_, 0);
        plugin_.src_load_settings(instance, (folder_ + "meters.ini").c_str(), site.c_str());
        return instance;
    }

    // The meter's text and how long GetNews took.
    std::string NewsOf(int instance, Clock::duration& took, Clock::time_point* started = nullptr) {
        if (!loaded_) return "(not loaded)";
        const auto start = Clock::now();
        if (started) *started = start;
        const std::string text = plugin_.GetNews(instance);
        took = Clock::now() - start;
        return text;
    }

private:
    std::string name_, folder_, dll_;
    HWND window_ = nullptr;
    Plugin plugin_;
    bool loaded_ = false;
};

long long Milliseconds(Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }

// The boxes whose text ends with the path.
std::vector<MessageBoxCatcher::Box> BoxesFor(MessageBoxCatcher& boxes, const std::string& path) {
    std::vector<MessageBoxCatcher::Box> found;
    for (const auto& box : boxes.Boxes())
        if (EndsWith(box.text, "\r|" + path)) found.push_back(box);
    return found;
}

struct ServerCase {
    const char* name;
    std::function<HttpReply(const HttpRequestSeen&, int call)> serve;  // call: 0 for the first request
};

// One hostile server case on a thread of its own: the hostile site's cycle ends
// within the limit, says the failure (its copy is missing), and the plain site
// shows its title afterwards. The hostile server goes as soon as the cycle has
// ended, which ends what the limit left running against it.
void RunServerCase(const ServerCase& c, const std::string& dll, MessageBoxCatcher& boxes) {
    std::atomic<int> calls{0};
    auto hostile = std::make_unique<LoopbackHttpServer>(
        [&](const HttpRequestSeen& request) { return c.serve(request, calls++); });
    LoopbackHttpServer plain([](const HttpRequestSeen&) { return Body(kFeed); });
    Host host(c.name, dll, {{"Hostile", hostile->Url("/hostile")}, {"Plain", plain.Url("/feed.xml")}});
    Clock::duration took{};
    Clock::time_point start;
    const std::string text = host.News("Hostile", took, &start);
    hostile.reset();
    const auto said = BoxesFor(boxes, host.CopyPath("Hostile"));
    std::printf("%-24s %6lld ms to the message, %6lld ms in all, %d requests\n", c.name,
                said.empty() ? -1LL : Milliseconds(said[0].seen - start), Milliseconds(took), calls.load());
    CHECK(took < kCycleBound);
    CHECK_TEXT(text.c_str(), "%l");
    CHECK(said.size() == 1);
    if (!said.empty()) {
        CHECK(said[0].text.rfind("f2--> Nr: -", 0) == 0);
        // Wine's component gives "error" for every failure; the plug-in says what it was.
        CHECK(said[0].text.find("\rThe system cannot locate the object specified.\r\n\r|") != std::string::npos);
    }
    const std::string plainText = host.News("Plain", took);
    std::printf("%-24s %6lld ms for the plain feed after it\n", c.name, Milliseconds(took));
    CHECK_TEXT(plainText.c_str(), kPlainText);
    // Quiet, a second or two; while the other cases' calls still load the
    // processors (and the components' shared connection code), more than 10 s
    // were seen. What the plug-in promises for any site is its cycle bound.
    CHECK(took < kCycleBound);
}

// The process's peak memory so far, in MiB: the larger of its peak working set
// and its peak of committed private memory (under Wine both are the Linux
// process's; its /proc/self is the server's, as Wine opens files there).
long PeakMemoryMiB() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return -1;
    return static_cast<long>(std::max(counters.PeakWorkingSetSize, counters.PeakPagefileUsage) / (1024 * 1024));
}

// The process's committed private memory now, in MiB.
long MemoryNowMiB() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return -1;
    return static_cast<long>(counters.PagefileUsage / (1024 * 1024));
}

// A gzip stream that unpacks to `unpacked` bytes of "a": one literal, then
// matches of 258 bytes at distance 1, in one block of the fixed codes (13 bits
// for 258 bytes). Its check sum is not computed: an unpacker holds the bytes
// before it gets there.
std::string GzipBomb(std::uint64_t unpacked) {
    std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
    std::uint32_t bits = 0;
    int count = 0;
    const auto put = [&](std::uint32_t value, int length) {  // least significant bit first
        bits |= value << count;
        count += length;
        while (count >= 8) {
            out += static_cast<char>(bits & 0xFF);
            bits >>= 8;
            count -= 8;
        }
    };
    const auto code = [&](std::uint32_t value, int length) {  // a Huffman code, most significant bit first
        std::uint32_t reversed = 0;
        for (int i = 0; i < length; ++i) reversed |= ((value >> i) & 1u) << (length - 1 - i);
        put(reversed, length);
    };
    put(1, 1);                // the last block
    put(1, 2);                // of the fixed codes
    code(0x30 + 'a', 8);      // the literal "a"
    std::uint64_t made = 1;
    for (; made + 258 <= unpacked; made += 258) {
        code(0xC0 + (285 - 280), 8);  // length 258
        code(0, 5);                   // distance 1
    }
    for (; made < unpacked; ++made) code(0x30 + 'a', 8);
    code(0, 7);  // the end of the block
    if (count > 0) put(0, 8 - count);
    for (int i = 0; i < 4; ++i) out += '\0';  // CRC-32, not computed
    for (int i = 0; i < 4; ++i) out += static_cast<char>((unpacked >> (8 * i)) & 0xFF);
    return out;
}

// The https fronts (tests/wine/https-front): the port of one with a certificate
// of the authority the host trusts, and of one with a self-signed certificate.
struct HttpsFronts {
    static inline int trusted = 0, selfSigned = 0;

    // The address of a server's path through the front at port.
    static std::string Url(int port, const LoopbackHttpServer& server, const std::string& path) {
        return "https://127.0.0.1:" + std::to_string(port) + "/" + std::to_string(server.Port()) + path;
    }
};

// The test authority as a root the user trusts, while it lives (in the test's
// own Wine prefix).
class TrustedAuthority {
public:
    explicit TrustedAuthority(const std::string& derFile) {
        const std::string der = ReadFileBytes(derFile);
        store_ = CertOpenStore(CERT_STORE_PROV_SYSTEM_A, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, "Root");
        CHECK(store_ != nullptr && !der.empty());
        if (store_ && !der.empty())
            CHECK(CertAddEncodedCertificateToStore(store_, X509_ASN_ENCODING,
                                                   reinterpret_cast<const BYTE*>(der.data()),
                                                   static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING,
                                                   &added_));
    }
    ~TrustedAuthority() {
        if (added_) CertDeleteCertificateFromStore(added_);  // frees the context too
        if (store_) CertCloseStore(store_, 0);
    }
    TrustedAuthority(const TrustedAuthority&) = delete;
    TrustedAuthority& operator=(const TrustedAuthority&) = delete;

private:
    static std::string ReadFileBytes(const std::string& path) {
        std::string bytes;
        const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) return bytes;
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
        CloseHandle(file);
        return bytes;
    }

    HCERTSTORE store_ = nullptr;
    PCCERT_CONTEXT added_ = nullptr;
};

// A site whose server misbehaves on the first request and answers normally from
// then on, in download-only mode with an interval of 0 (every call a cycle): the
// first cycle ends within the limit, the one right after it shows the fresh news.
// What the first cycle gave up on must not hold the site. https: the same
// server through the trusted front.
void RunRecoveryCase(const ServerCase& c, const std::string& dll, bool https) {
    std::atomic<int> calls{0};
    LoopbackHttpServer server([&](const HttpRequestSeen& request) {
        return calls++ == 0 ? c.serve(request, 0) : Body(kFeed);
    });
    const std::string address =
        https ? HttpsFronts::Url(HttpsFronts::trusted, server, "/feed.xml") : server.Url("/feed.xml");
    const std::string name = std::string(https ? "https " : "") + c.name;
    Host host(name, dll, {{"Site", address}}, 0, "Refreshrate=0\r\n");
    const int meter = host.Meter("Site");
    Clock::duration first{}, second{};
    host.NewsOf(meter, first);
    const std::string fresh = host.NewsOf(meter, second);
    std::printf("%-30s %6lld ms for the first cycle, %6lld ms for the next, %d requests\n", name.c_str(),
                Milliseconds(first), Milliseconds(second), calls.load());
    CHECK(first < kCycleBound);
    CHECK(second < std::chrono::seconds(20));
    CHECK_TEXT(fresh.c_str(), kPlainText);
}

// A site behind a self-signed certificate is refused in the handshake: its
// server is asked nothing, the cycle ends well within the limit, and the same
// server behind the trusted front is fetched, also where a redirect within
// https (to a path from the host's root) and a redirect from http to https lead.
void RunSelfSignedCase(const std::string& dll) {
    LoopbackHttpServer* self = nullptr;
    LoopbackHttpServer server([&self](const HttpRequestSeen& request) {
        // From the root of the front's host: the path names the server's port.
        if (request.target == "/news/old") return Redirect("/" + std::to_string(self->Port()) + "/news/feed.xml");
        if (request.target == "/to-https") return Redirect(HttpsFronts::Url(HttpsFronts::trusted, *self, "/feed.xml"));
        return Body(kFeed);
    });
    self = &server;
    Host host("self-signed", dll,
              {{"Self", HttpsFronts::Url(HttpsFronts::selfSigned, server, "/feed.xml")},
               {"Trusted", HttpsFronts::Url(HttpsFronts::trusted, server, "/feed.xml")},
               {"Moved", HttpsFronts::Url(HttpsFronts::trusted, server, "/news/old")},
               {"Upgraded", server.Url("/to-https")}},
              0, "Refreshrate=0\r\n");
    Clock::duration refused{}, trusted{}, took{};
    const std::string text = host.News("Self", refused);
    const std::size_t asked = server.Requests().size();
    const std::string fetched = host.News("Trusted", trusted);
    std::printf("%-30s %6lld ms refused, %6lld ms for the trusted front\n", "https self-signed",
                Milliseconds(refused), Milliseconds(trusted));
    CHECK(text != kPlainText);
    CHECK(asked == 0);
    CHECK(refused < std::chrono::seconds(10));
    CHECK_TEXT(fetched.c_str(), kPlainText);
    const std::string moved = host.News("Moved", took);
    CHECK_TEXT(moved.c_str(), kPlainText);
    const std::string upgraded = host.News("Upgraded", took);
    CHECK_TEXT(upgraded.c_str(), kPlainText);
    const auto requests = server.Requests();
    CHECK(requests.size() == 5 && requests[1].target == "/news/old" && requests[2].target == "/news/feed.xml");
}

// The host timer's GetNews of both meters, counting how deep the calls nest
// and what the second meter fetched inside the first one's cycle.
struct Nesting {
    static inline Host* host = nullptr;
    static inline LoopbackHttpServer* fresh = nullptr;
    static inline int meter = 0, freshMeter = 0, depth = 0, deepest = 0, calls = 0, returned = 0;
    static inline std::size_t fetchedInside = 0;
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
        ++calls;
        deepest = std::max(deepest, ++depth);
        Clock::duration took{};
        if (host) {
            host->NewsOf(meter, took);
            const std::size_t before = fresh->Requests().size();
            host->NewsOf(freshMeter, took);
            if (depth > 1) fetchedInside += fresh->Requests().size() - before;
        }
        --depth;
        ++returned;
    }
};

// A host whose timer calls GetNews of two meters every second, while the first
// meter's site fails in disk-copy mode and its copy message stays open for 3 s
// (a user who takes that long to press OK). The box's loop delivers the timer:
// each call made meanwhile must return at once, never start a cycle (and a box
// or a download) of its own; the second meter fetches its site once the box is
// closed.
void RunNestingCase(const std::string& dll) {
    MessageBoxCatcher boxes(std::chrono::milliseconds(3000));
    const std::string address = "http://127.0.0.1:" + std::to_string(LoopbackHttpServer::RefusedPort()) + "/feed.xml";
    LoopbackHttpServer fresh([](const HttpRequestSeen&) { return Body(kFeed); });
    Host host("nesting", dll, {{"Gone", address}, {"Fresh", fresh.Url("/feed.xml")}});
    Nesting::host = &host;
    Nesting::fresh = &fresh;
    Nesting::meter = host.Meter("Gone");
    Nesting::freshMeter = host.Meter("Fresh");
    const UINT_PTR timer = SetTimer(nullptr, 0, 1000, &Nesting::Tick);
    Nesting::Tick(nullptr, 0, 0, 0);  // the first cycle, whose message stays open
    // Then the host's own loop for a few more ticks.
    const auto until = Clock::now() + std::chrono::seconds(3);
    while (Clock::now() < until) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
        Sleep(20);
    }
    KillTimer(nullptr, timer);
    const auto said = BoxesFor(boxes, host.CopyPath("Gone"));
    Clock::duration took{};
    const std::string freshText = host.NewsOf(Nesting::freshMeter, took);
    std::printf("nesting: %d calls, %d returned, at most %d deep, %zu copy messages, %zu requests of the other "
                "meter inside the box, %zu in all\n",
                Nesting::calls, Nesting::returned, Nesting::deepest, said.size(), Nesting::fetchedInside,
                fresh.Requests().size());
    CHECK(Nesting::calls >= 4);
    CHECK(Nesting::returned == Nesting::calls);
    CHECK(Nesting::deepest == 2);
    CHECK(said.size() == 1);
    CHECK(Nesting::fetchedInside == 0);
    CHECK(fresh.Requests().size() == 1);
    CHECK_TEXT(freshText.c_str(), kPlainText);
    Nesting::host = nullptr;
    Nesting::fresh = nullptr;
}

// Copies of each hostile shape, their sites unreachable: each cycle falls back to
// the copy, which is refused before the component reads it.
void RunCopyCases(const std::string& dll, MessageBoxCatcher& boxes) {
    const std::string address = "http://127.0.0.1:" + std::to_string(LoopbackHttpServer::RefusedPort()) + "/feed.xml";
    std::string declarations = "<!DOCTYPE rss [";
    for (int i = 0; i < 20'000; ++i) declarations += "<!ENTITY e" + std::to_string(i) + " 'x'>";
    const struct {
        const char* site;
        std::string copy;
        const char* reason;
    } cases[] = {
        {"Attributes", FiftyThousandAttributes(), "An element has more than 128 attributes."},
        {"Namespaces", "<rss" + Declarations(100'000) + "/>",
         "More than 64 namespace declarations are in scope at one element."},
        {"Expansion", QuadraticEntity(), "The entity references expand to more than 10485760 bytes."},
        {"Declarations", declarations + "]><rss/>", "The document type declares more than 10000 entities."},
        {"Large", LargeFeed(17u * 1024u * 1024u), "The document is larger than 16 MiB unpacked."},
    };
    std::vector<std::pair<std::string, std::string>> sites;
    for (const auto& c : cases) sites.push_back({c.site, address});
    sites.push_back({"Plain", address});
    Host host("copies", dll, sites);
    WriteTextFile(host.CopyPath("Plain"), kFeed);
    for (const auto& c : cases) {
        WriteTextFile(host.CopyPath(c.site), c.copy);
        Clock::duration took{};
        Clock::time_point start;
        const std::string text = host.News(c.site, took, &start);
        CHECK_TEXT(text.c_str(), "%l");
        const auto said = BoxesFor(boxes, host.CopyPath(c.site));
        CHECK(said.size() == 1);
        // Refused when its message shows (Wine takes its time to close a box
        // on a display without a window manager).
        const auto refused = said.empty() ? took : said[0].seen - start;
        std::printf("copy %-19s %6lld ms to the message\n", c.site, Milliseconds(refused));
        CHECK(refused < std::chrono::seconds(1));
        const std::string expected = "f2--> Nr: -1072896755\r" + std::string(c.reason) + "\r\n\r|" + host.CopyPath(c.site);
        if (!said.empty()) CHECK_TEXT(said[0].text.c_str(), expected.c_str());
    }
    Clock::duration took{};
    const std::string plain = host.News("Plain", took);
    CHECK_TEXT(plain.c_str(), kPlainText);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::printf("usage: wine_hostile_host Vardel2.dll HTTPS_PORT SELF_SIGNED_PORT AUTHORITY.der\n");
        return 2;
    }
    const std::string dll = argv[1];
    HttpsFronts::trusted = std::atoi(argv[2]);
    HttpsFronts::selfSigned = std::atoi(argv[3]);
    TrustedAuthority authority(argv[4]);
    WNDCLASSA wc{};
    wc.lpfnWndProc = HostWindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "VardelHostileHost";
    RegisterClassA(&wc);

    const std::vector<ServerCase> cases = {
        {"redirect loop", [](const HttpRequestSeen& r, int) { return Redirect(r.target == "/hostile" ? "/b" : "/hostile"); }},
        {"redirect to itself", [](const HttpRequestSeen&, int) { return Redirect("/hostile"); }},
        {"silent server",
         [](const HttpRequestSeen&, int) {
             HttpReply reply;
             reply.neverAnswer = true;
             return reply;
         }},
        {"a byte a second",
         [](const HttpRequestSeen&, int) {
             HttpReply reply = Body("<rss><channel><title>" + std::string(100'000, 'x'));
             reply.trickleBytes = 1;
             reply.trickleMs = 1000;
             return reply;
         }},
        {"quadratic entity", [](const HttpRequestSeen&, int) { return Body(QuadraticEntity()); }},
        {"50,000 attributes", [](const HttpRequestSeen&, int) { return Body(FiftyThousandAttributes()); }},
        {"64 MB feed", [](const HttpRequestSeen&, int) { return Body(LargeFeed(64'000'000)); }},
        // not XML for the document's own load; the fallback request gets 20 MB
        {"fallback over 16 MiB",
         [](const HttpRequestSeen&, int call) {
             return call == 0 ? Body("Wartungsarbeiten", "text/plain") : Body(LargeFeed(20'000'000));
         }},
    };

    // Misbehaving servers whose site must be fetched again by the next cycle.
    const std::vector<ServerCase> recoveries = {
        {"then: silent server",
         [](const HttpRequestSeen&, int) {
             HttpReply reply;
             reply.neverAnswer = true;
             return reply;
         }},
        {"then: endless headers",
         [](const HttpRequestSeen&, int) {
             HttpReply reply;
             reply.endlessHeaders = true;
             return reply;
         }},
        {"then: gzip bomb",
         [](const HttpRequestSeen&, int) {
             static const std::string bomb = GzipBomb(1ull << 30);
             HttpReply reply = Body(bomb);
             reply.headers.push_back({"Content-Encoding", "gzip"});
             return reply;
         }},
    };

    Host::RemoveEarlierFolders();
    const auto start = Clock::now();
    RunNestingCase(dll);
    RunSelfSignedCase(dll);
    {
        // Alone, so that the peak memory is theirs.
        const long before = MemoryNowMiB();
        std::vector<std::thread> hosts;
        for (const bool https : {false, true})
            for (const ServerCase& c : recoveries)
                hosts.emplace_back([&c, &dll, https] { RunRecoveryCase(c, dll, https); });
        for (std::thread& host : hosts) host.join();
        const long peak = PeakMemoryMiB();
        // A transfer left reading endless header lines would add 50 MB a second.
        Sleep(5000);
        const long after = MemoryNowMiB();
        std::printf("recoveries: %lld ms, peak memory %ld MiB, %ld MiB before them, %ld MiB 5 s after\n",
                    Milliseconds(Clock::now() - start), peak, before, after);
        CHECK(peak > 0 && peak < 400);
        CHECK(after > 0 && after < before + 64);
    }
    {
        MessageBoxCatcher boxes;
        // The copies first, on a machine the other cases do not keep busy.
        RunCopyCases(dll, boxes);
        std::vector<std::thread> hosts;
        for (const ServerCase& c : cases) hosts.emplace_back([&c, &dll, &boxes] { RunServerCase(c, dll, boxes); });
        for (std::thread& host : hosts) host.join();
    }
    std::printf("all cases: %lld ms\n", Milliseconds(Clock::now() - start));
    // Calls the limit left running may still hold a copy of the library; the
    // process ends them with itself.
    std::fflush(stdout);
    const int status = Summary();
    std::fflush(stdout);
    ExitProcess(static_cast<UINT>(status));
}
