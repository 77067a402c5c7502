// A small Windows host for tests: loads Vardel2.dll as the meter host does, owns a
// real window that answers the folder query and counts the news-cycle messages,
// and drives the exports. Every failed check is printed; any failure makes the
// exit status non-zero.
//
// usage: wine_test_host PATH\Vardel2.dll FIXTURE_FOLDER
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/http_server.h"
#include "wine/host_support.h"

namespace {

using namespace vardel::testing;

constexpr UINT kFolderQuery = 40024;
constexpr UINT kNewsCycle = 40052;

std::string g_folder;
int g_folderQueries = 0;
int g_newsCycles = 0;

LRESULT CALLBACK HostWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kFolderQuery) {
        ++g_folderQueries;
        return reinterpret_cast<LRESULT>(g_folder.c_str());
    }
    if (message == kNewsCycle) {
        ++g_newsCycles;
        return 0;
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

HWND CreateHostWindow() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = HostWindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "VardelTestHost";
    RegisterClassA(&wc);
    return CreateWindowA("VardelTestHost", "host", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                         wc.hInstance, nullptr);
}

// The entry points and the instance lifecycle.
void LifecycleChecks(Plugin& p, HWND window) {
    CHECK(p.dlltype() == 1);
    CHECK_TEXT(p.init(), "GetNews");
    CHECK(p.getparam(7) == 0);

    g_folder = "C:\\VardelHost\\";
    const int before = g_folderQueries;
    CHECK(p.dllstartup(window, 0) == 1);
    CHECK(p.dllstartup(window, 0) == 2);
    CHECK(g_folderQueries == before + 2);
    CHECK(p.dllshutdown(1) == 0);
    CHECK(p.dllstartup(window, 0) == 3);
    CHECK(p.pastemeter(2, 6) == 0);
    CHECK(p.source_configure(2, "getnews") == 0);
    CHECK(p.source_configure(2, "GetNewsX") == 0);

    // Numbers that were never handed out get an empty text, never a null address.
    for (int bad : {0, -1, 4, 6, 100000}) {
        const char* text = p.GetNews(bad);
        CHECK(text != nullptr);
        if (text) CHECK_TEXT(text, "");
        CHECK(p.dllshutdown(bad) == 0);
    }
}

// Instance settings and the site table through the real DLL and the system's
// private-profile functions, on files in a fresh temporary folder.
std::string ProfileValue(const std::string& file, const char* section, const char* key) {
    char buffer[1000] = {};
    GetPrivateProfileStringA(section, key, "(missing)", buffer, sizeof buffer, file.c_str());
    return buffer;
}

std::string ProfileSection(const std::string& file, const char* section) {
    char buffer[4096] = {};
    const DWORD n = GetPrivateProfileSectionA(section, buffer, sizeof buffer, file.c_str());
    std::string lines(buffer, n);
    for (char& c : lines)
        if (c == '\0') c = '|';
    return lines;
}

#if defined(__i386__)
// The stdcall frame of each export as a host built by another compiler sees it:
// the export pops exactly its arguments and keeps EBX, ESI, EDI and EBP, and it
// works whatever the alignment of the stack it is called on (Windows promises 4
// bytes; SSE code that assumed 16 would fault here).
struct Frame {
    std::uint32_t result, espBeforeCall, espAfterCall, ebx, esi, edi, ebp;
};
extern "C" {
Frame g_frame;
std::uint32_t g_frameSavedEbp;
// Calls fn with count 32-bit arguments, the stack pointer at the call being
// misalign bytes below a 16-byte boundary, and EBX, ESI, EDI, EBP holding marks.
void __cdecl CallThroughFrame(const void* fn, const std::uint32_t* args, std::uint32_t count,
                              std::uint32_t misalign);
}
asm(R"(
    .text
    .globl _CallThroughFrame
_CallThroughFrame:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    andl $-16, %esp
    subl $128, %esp
    subl 20(%ebp), %esp
    movl 12(%ebp), %esi
    movl 16(%ebp), %ecx
    xorl %edx, %edx
1:  cmpl %ecx, %edx
    jae 2f
    movl (%esi,%edx,4), %eax
    movl %eax, (%esp,%edx,4)
    incl %edx
    jmp 1b
2:  movl %esp, _g_frame+4
    movl 8(%ebp), %eax
    movl %ebp, _g_frameSavedEbp
    movl $0x11111111, %ebx
    movl $0x22222222, %esi
    movl $0x33333333, %edi
    movl $0x44444444, %ebp
    call *%eax
    movl %eax, _g_frame
    movl %esp, _g_frame+8
    movl %ebx, _g_frame+12
    movl %esi, _g_frame+16
    movl %edi, _g_frame+20
    movl %ebp, _g_frame+24
    movl _g_frameSavedEbp, %ebp
    leal -12(%ebp), %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
)");

template <typename Fn, typename... Args>
std::uint32_t CallChecked(const char* name, Fn fn, std::uint32_t misalign, Args... args) {
    const std::uint32_t values[] = {0, static_cast<std::uint32_t>((std::uintptr_t)args)...};
    const std::uint32_t count = sizeof...(Args);
    CallThroughFrame(reinterpret_cast<const void*>(fn), values + 1, count, misalign);
    const Frame f = g_frame;
    ++g_checks;
    const bool kept = f.ebx == 0x11111111 && f.esi == 0x22222222 && f.edi == 0x33333333 && f.ebp == 0x44444444;
    if (f.espAfterCall != f.espBeforeCall + 4 * count || !kept) {
        ++g_failures;
        std::printf("FAILED: %s (stack %u below a 16-byte boundary) popped %d bytes of %u, "
                    "EBX %08x ESI %08x EDI %08x EBP %08x\n",
                    name, misalign, static_cast<int>(f.espAfterCall - f.espBeforeCall), 4 * count, f.ebx, f.esi,
                    f.edi, f.ebp);
    }
    return f.result;
}

void StdcallFrameChecks(Plugin& p, HWND window) {
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    const std::string profile = std::string(temp) + "vardel-frames-" + std::to_string(GetCurrentProcessId()) + ".ini";
    WriteTextFile(profile, "[Meter]\r\nSiteName=Nowhere\r\nRefreshrate=2.5\r\nStartZeile=&H2\r\n");
    g_folder = "C:\\VardelHost\\";
    for (std::uint32_t misalign : {0u, 4u, 8u, 12u}) {
        CHECK(CallChecked("dlltype", p.dlltype, misalign) == 1);
        CHECK(CallChecked("init", p.init, misalign) != 0);
        CHECK(CallChecked("getparam", p.getparam, misalign, 7) == 0);
        const std::uint32_t instance = CallChecked("dllstartup", p.dllstartup, misalign, window, 0);
        CHECK(instance != 0);
        CHECK(CallChecked("src_load_settings", p.src_load_settings, misalign, instance, profile.c_str(), "Meter") == 0);
        CHECK(CallChecked("GetNews", p.GetNews, misalign, instance) != 0);
        CHECK(CallChecked("pastemeter", p.pastemeter, misalign, instance, instance + 1) == 0);
        CHECK(CallChecked("src_save_settings", p.src_save_settings, misalign, instance, profile.c_str(), "Saved") == 0);
        CHECK(CallChecked("source_configure", p.source_configure, misalign, instance, "GetNewsX") == 0);
        CHECK(CallChecked("dllshutdown", p.dllshutdown, misalign, instance) == 0);
    }
    CHECK_TEXT(ProfileValue(profile, "Saved", "Refreshrate").c_str(), "2");
    DeleteFileA(profile.c_str());
}
#endif

void SettingsChecks(Plugin& p, HWND window) {
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    const std::string folder = std::string(temp) + "vardel-host-" + std::to_string(GetCurrentProcessId()) + "\\";
    CreateDirectoryA(folder.c_str(), nullptr);
    CreateDirectoryA((folder + "plugins").c_str(), nullptr);
    CreateDirectoryA((folder + "plugins\\Vardel").c_str(), nullptr);
    const std::string siteList = folder + "plugins\\Vardel\\Vardel2.ini";
    const std::string profile = folder + "host.ini";
    WriteTextFile(siteList, "[Sites]\r\nHeise=http://heise.example/rss\r\nGolem=http://golem.example/rss\r\n");
    WriteTextFile(profile, "[Meter1]\r\nSiteName= golem \r\nSiteType=&H3EB\r\nStartZeile=' 7 '\r\n"
                           "Refreshrate=2.5\r\nFLTHTML=1\r\n[DLF]\r\nstale=1\r\nIsDLF=1\r\n"
                           "[Meter3]\r\nSiteName=Extra\r\n");

    g_folder = folder;
    const int first = p.dllstartup(window, 0);
    const int second = p.dllstartup(window, 0);
    CHECK(p.src_load_settings(first, profile.c_str(), "Meter1") == 0);
    CHECK(p.src_load_settings(second, profile.c_str(), "Empty") == 0);
    CHECK(p.src_save_settings(first, profile.c_str(), "Saved1") == 0);
    CHECK(p.src_save_settings(second, profile.c_str(), "Saved2") == 0);

    std::string read = ProfileSection(profile, "Saved1");
    CHECK_TEXT(read.c_str(),
               "SiteType=1003|SiteName=golem|StartZeile=7|EndZeile=1|Style=0|KeyNode=item|"
               "Template=<title>%l<link>|Refreshrate=2|RS=|FLTHtml=1|FLTWrap=0|FLTHTMLCode=0|");
    read = ProfileValue(profile, "Saved2", "SiteName");
    CHECK_TEXT(read.c_str(), "");
    read = ProfileValue(profile, "Saved2", "Refreshrate");
    CHECK_TEXT(read.c_str(), "5");
    read = ProfileValue(profile, "Saved2", "SiteType");
    CHECK_TEXT(read.c_str(), "1003");
    // The site list resolved "golem" to a site: its name is noted in "DLF".
    read = ProfileSection(profile, "DLF");
    CHECK_TEXT(read.c_str(), "golem=1|IsDLF=1|");
    read = ProfileValue(profile, "Meter1", "Refreshrate");
    CHECK_TEXT(read.c_str(), "2.5");

    // The table is loaded once: a site added now is not found until a restart.
    WriteTextFile(siteList, "[Sites]\r\nHeise=http://heise.example/rss\r\nGolem=http://golem.example/rss\r\n"
                            "Extra=http://extra.example/rss\r\n");
    CHECK(p.src_load_settings(second, profile.c_str(), "Meter3") == 0);
    CHECK(p.src_save_settings(second, profile.c_str(), "Saved3") == 0);
    read = ProfileSection(profile, "DLF");
    CHECK_TEXT(read.c_str(), "golem=1|IsDLF=1|");

    DeleteFileA(siteList.c_str());
    DeleteFileA(profile.c_str());
    RemoveDirectoryA((folder + "plugins\\Vardel").c_str());
    RemoveDirectoryA((folder + "plugins").c_str());
    RemoveDirectoryA(folder.c_str());
}

// --- The news cycle end to end: feeds from a loopback server, the real counter,
// the real components, and the plug-in's message boxes caught and closed.

std::string NewsFeed(const char* first) {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\"><channel><title>T</title>"
                       "<item><title>") +
           first +
           "</title><link>http://example.test/1</link></item>"
           "<item><title>Zweite Meldung</title><link>http://example.test/2</link></item></channel></rss>\n";
}

// What the loopback server answers: "/feed.xml" a feed; "/flaky.xml" plain text
// first, the feed afterwards.
vardel::testing::HttpReply Serve(const vardel::testing::HttpRequestSeen& request) {
    static std::mutex mutex;
    static int flakyCalls = 0;
    vardel::testing::HttpReply reply;
    reply.body = NewsFeed("Erste Meldung");
    if (request.target == "/flaky.xml") {
        std::lock_guard lock(mutex);
        if (flakyCalls++ == 0) {
            reply.contentType = "text/plain";
            reply.body = "Wartungsarbeiten";
        }
    }
    return reply;
}

std::size_t RequestsFor(const vardel::testing::LoopbackHttpServer& server, const char* target) {
    std::size_t n = 0;
    for (const auto& request : server.Requests()) n += request.target == target;
    return n;
}

// Download-only mode: direct load, the fallback request, the hold with the real
// counter, shared downloads, the layouts, remove-string and "Fehler".
void DownloadOnlyChecks(Plugin& p, HWND window, const std::string& folder,
                        const vardel::testing::LoopbackHttpServer& server, MessageBoxCatcher& boxes) {
    const std::string profile = folder + "news.ini";
    const std::string meters = "[DLF]\r\nIsDLF=0\r\n"
                               "[Head]\r\nSiteName=Good\r\n"
                               "[Ticker]\r\nSiteName=Good\r\nEndZeile=2\r\nStyle=1011\r\nRS=\" Meldung\"\r\n"
                               "[Fallback]\r\nSiteName=Flaky\r\nSiteType=1004\r\nTemplate=<title>\r\n"
                               "[Broken]\r\nSiteName=Good\r\nStyle=5\r\n"
                               "[Down]\r\nSiteName=Down\r\n";
    WriteTextFile(profile, meters.c_str());
    auto open = [&](const char* section) {
        const int n = p.dllstartup(window, 0);
        p.src_load_settings(n, profile.c_str(), section);
        return n;
    };
    const int head = open("Head"), ticker = open("Ticker"), fallback = open("Fallback");
    const int broken = open("Broken"), down = open("Down");

    const int cycles = g_newsCycles;
    CHECK_TEXT(p.GetNews(head), "Erste Meldung%lhttp://example.test/1");
    CHECK(g_newsCycles == cycles + 1);
    CHECK(RequestsFor(server, "/feed.xml") == 1);
    CHECK(server.Requests().size() == 1 && server.Requests()[0].Header("Get").empty());

    // Inside the hold: the cached text, no request, no message.
    CHECK_TEXT(p.GetNews(head), "Erste Meldung%lhttp://example.test/1");
    CHECK(g_newsCycles == cycles + 1);

    // Another meter on the same site shares the download.
    CHECK_TEXT(p.GetNews(ticker), "Erste * Zweite * ");
    CHECK(RequestsFor(server, "/feed.xml") == 1);

    // Not XML: exactly one more request, with the added header line.
    CHECK_TEXT(p.GetNews(fallback), "Erste Meldung");
    const auto requests = server.Requests();
    CHECK(RequestsFor(server, "/flaky.xml") == 2);
    CHECK(!requests.empty() && requests.back().target == "/flaky.xml" && requests.back().Header("Get") == "TarnAgent");

    CHECK_TEXT(p.GetNews(broken), "Fehler");
    CHECK_TEXT(p.GetNews(down), "%l");
    CHECK(g_newsCycles == cycles + 5);
    CHECK(boxes.Boxes().empty());
}

// Disk-copy mode: the copy and the stamp; a failed download without a copy shows
// the copy message; after a restart within the hold-off the copy is shown
// without a download.
void DiskCopyChecks(Plugin& p, const char* dllPath, HWND window, const std::string& folder,
                    const vardel::testing::LoopbackHttpServer& server, MessageBoxCatcher& boxes) {
    const std::string profile = folder + "copy.ini";
    WriteTextFile(profile, "[DLF]\r\nIsDLF=1\r\n[Head]\r\nSiteName=Good\r\n[Down]\r\nSiteName=Down\r\n");
    const std::string copy = folder + "plugins\\Vardel\\Good.xml";
    auto open = [&](const char* section) {
        const int n = p.dllstartup(window, 0);
        p.src_load_settings(n, profile.c_str(), section);
        return n;
    };

    const std::size_t before = RequestsFor(server, "/feed.xml");
    CHECK_TEXT(p.GetNews(open("Head")), "Erste Meldung%lhttp://example.test/1");
    CHECK(RequestsFor(server, "/feed.xml") == before + 1);
    CHECK(FileContains(copy, "Zweite Meldung"));
    const std::string stamp = ProfileValue(folder + "plugins\\Vardel\\Vardel2.ini", "LastDL", "Good");
    CHECK(std::atof(stamp.c_str()) > 40000.0);

    // Nothing listens at the down site's address, and it has no copy.
    boxes.Clear();
    CHECK_TEXT(p.GetNews(open("Down")), "%l");
    const auto shown = boxes.Boxes();
    CHECK(shown.size() == 1);
    if (!shown.empty()) {
        const std::string& text = shown[0].text;
        CHECK(text.rfind("f2--> Nr: -", 0) == 0);
        CHECK(text.find('\r') != std::string::npos);
        CHECK(EndsWith(text, "\r|" + folder + "plugins\\Vardel\\Down.xml"));
        CHECK_TEXT(shown[0].caption.c_str(), "Vardel2");
        CHECK(!shown[0].icon);
        if (!EndsWith(text, "\r|" + folder + "plugins\\Vardel\\Down.xml")) std::printf("box text: %s\n", text.c_str());
    }

    // The host restarts within five minutes of the download: the library it
    // loads is a fresh one, whatever the cycles before ran on threads of their own.
    p.Unload();
    if (!p.Load(dllPath)) return;
    CHECK(p.dllstartup(window, 0) == 1);
    boxes.Clear();
    CHECK_TEXT(p.GetNews(open("Head")), "Erste Meldung%lhttp://example.test/1");
    CHECK(RequestsFor(server, "/feed.xml") == before + 1);
    CHECK(boxes.Boxes().empty());
}

void NewsChecks(Plugin& p, const char* dllPath, HWND window) {
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    const std::string folder = std::string(temp) + "vardel-news-" + std::to_string(GetCurrentProcessId()) + "\\";
    CreateDirectoryA(folder.c_str(), nullptr);
    CreateDirectoryA((folder + "plugins").c_str(), nullptr);
    CreateDirectoryA((folder + "plugins\\Vardel").c_str(), nullptr);

    vardel::testing::LoopbackHttpServer server(Serve);
    const std::string sites = "[Sites]\r\nGood=" + server.Url("/feed.xml") + "\r\nFlaky=" + server.Url("/flaky.xml") +
                              "\r\nDown=http://127.0.0.1:" +
                              std::to_string(vardel::testing::LoopbackHttpServer::RefusedPort()) + "/feed.xml\r\n";
    const std::string siteList = folder + "plugins\\Vardel\\Vardel2.ini";
    WriteTextFile(siteList, sites.c_str());
    g_folder = folder;

    MessageBoxCatcher boxes;
    // The catcher itself: a stop box of our own is read, shows its icon, and closes.
    MessageBoxA(nullptr, "line 1\rline 2", "Catcher", MB_OK | MB_ICONSTOP);
    const auto own = boxes.Boxes();
    CHECK(own.size() == 1 && own[0].text == "line 1\rline 2" && own[0].caption == "Catcher" && own[0].icon);
    boxes.Clear();
    DownloadOnlyChecks(p, window, folder, server, boxes);
    p.Unload();
    if (p.Load(dllPath)) DiskCopyChecks(p, dllPath, window, folder, server, boxes);

    for (const char* file : {"plugins\\Vardel\\Vardel2.ini", "plugins\\Vardel\\Good.xml", "news.ini", "copy.ini"})
        DeleteFileA((folder + file).c_str());
    RemoveDirectoryA((folder + "plugins\\Vardel").c_str());
    RemoveDirectoryA((folder + "plugins").c_str());
    RemoveDirectoryA(folder.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::printf("usage: wine_test_host Vardel2.dll FIXTURE_FOLDER\n");
        return 2;
    }
    HWND window = CreateHostWindow();
    if (!window) {
        std::printf("FAILED: no host window\n");
        return 1;
    }

    Plugin plugin;
    if (!plugin.Load(argv[1])) return 1;
    LifecycleChecks(plugin, window);
    plugin.Unload();

    // Unloading and loading again starts the numbering at 1.
    if (!plugin.Load(argv[1])) return 1;
    CHECK(plugin.dllstartup(window, 0) == 1);
    plugin.Unload();

    if (!plugin.Load(argv[1])) return 1;
    SettingsChecks(plugin, window);
    plugin.Unload();

#if defined(__i386__)
    if (!plugin.Load(argv[1])) return 1;
    StdcallFrameChecks(plugin, window);
    plugin.Unload();
#endif

    if (!plugin.Load(argv[1])) return 1;
    NewsChecks(plugin, argv[1], window);
    plugin.Unload();

    return Summary();
}
