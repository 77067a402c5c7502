// Opens the release's Vardel2.dll (stripped, its debug information apart) as the
// meter host does, from a folder that holds nothing else: it loads with the
// system's DLLs alone, has its eleven exports, shows the first title of a feed,
// and carries the version resource that the file's properties show.
//
// usage: release_dll_check DLL VERSION HOST_FOLDER
// DLL is the path of Vardel2.dll; HOST_FOLDER ends with a backslash and holds
// plugins\Vardel\Vardel2.ini with a site "Lokal" whose feed's first item has
// the title "Erste Meldung", and host.ini with a meter of it.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#define VARDEL_NO_PROTOTYPES
#include "vardel/vardel2.h"

namespace {

// Every Check adds to g_checks and each failed one also to g_failures; main prints passed as their
// difference.
int g_checks = 0;
int g_failures = 0;

// Prints only failures, so a clean run shows just the closing tally. A failed check never stops
// the run.
void Check(bool ok, const std::string& what) {
    ++g_checks;
    if (!ok) {
        ++g_failures;
        std::printf("FAILED: %s\n", what.c_str());
    }
}

// Set once in main, before the DLL loads. HostWindowProc hands out its c_str, so the string must
// stay unchanged while the DLL may hold that pointer.
std::string g_hostFolder;

LRESULT CALLBACK HostWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    constexpr UINT kFolderQuery = 40024;
    if (message == kFolderQuery) return reinterpret_cast<LRESULT>(g_hostFolder.c_str());
    return DefWindowProcA(window, message, wparam, lparam);
}

// A message-only window that never shows but can receive the plug-in's folder query; its handle is
// what dllstartup gets.
HWND CreateHostWindow() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = HostWindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "VardelReleaseCheck";
    RegisterClassA(&wc);
    return CreateWindowA(wc.lpszClassName, "host", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
}

// The cast goes through void* to turn the FARPROC into the requested function type. A missing
// export comes back null after its failed check.
template <typename Fn>
Fn Export(HMODULE module, const char* name) {
    Fn fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    Check(fn != nullptr, std::string("the export ") + name);
    return fn;
}

// The eleven exports, and one news cycle through them.
void NewsCycle(HMODULE module) {
    const auto dlltype = Export<vardel_dlltype_fn>(module, "dlltype");
    const auto init = Export<vardel_init_fn>(module, "init");
    const auto dllstartup = Export<vardel_dllstartup_fn>(module, "dllstartup");
    const auto dllshutdown = Export<vardel_dllshutdown_fn>(module, "dllshutdown");
    Export<vardel_getparam_fn>(module, "getparam");
    Export<vardel_pastemeter_fn>(module, "pastemeter");
    Export<vardel_configure_fn>(module, "configure");
    Export<vardel_source_configure_fn>(module, "source_configure");
    const auto load = Export<vardel_settings_fn>(module, "src_load_settings");
    Export<vardel_settings_fn>(module, "src_save_settings");
    const auto getNews = Export<vardel_getnews_fn>(module, "GetNews");
    // All eleven lookups are checked first. The cycle needs only these six and stops if any is
    // missing rather than call through null.
    if (!dlltype || !init || !dllstartup || !dllshutdown || !load || !getNews) return;

    Check(dlltype() == 1, "dlltype() is 1");
    Check(std::strcmp(init(), "GetNews") == 0, "init() names GetNews");
    const int instance = dllstartup(CreateHostWindow(), 0);
    Check(instance == 1, "the first instance is 1");
    // Reads the section Meter of host.ini in the host folder, which the usage says describes a
    // meter of the site Lokal.
    load(instance, (g_hostFolder + "host.ini").c_str(), "Meter");
    const char* text = getNews(instance);
    Check(text && std::strcmp(text, "Erste Meldung") == 0,
          std::string("GetNews shows the feed's first title, not \"") + (text ? text : "(null)") + "\"");
    dllshutdown(instance);
}

// One wchar_t per UTF-8 byte plus the terminator is always enough. n counts the terminator, and a
// failed conversion (n = 0) gives an empty string. Example: the 8-byte "C:\x.dll" gives n = 9 and
// a result of length 8.
std::wstring Wide(const std::string& text) {
    std::wstring wide(text.size() + 1, L'\0');
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), static_cast<int>(wide.size()));
    wide.resize(n > 0 ? static_cast<std::size_t>(n - 1) : 0);
    return wide;
}

// The buffer is zeroed and one byte is held back, so the result stays terminated.
std::string Narrow(const wchar_t* text) {
    char buffer[512] = {};
    WideCharToMultiByte(CP_UTF8, 0, text, -1, buffer, sizeof buffer - 1, nullptr, nullptr);
    return buffer;
}

// What the Details tab of the file's properties shows.
void VersionResource(const std::string& path, const std::string& version) {
    const std::wstring file = Wide(path);
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &handle);
    Check(size > 0, "the DLL has a version resource");
    if (size == 0) return;
    std::string data(size, '\0');
    if (!GetFileVersionInfoW(file.c_str(), 0, size, data.data())) {
        Check(false, "GetFileVersionInfo reads the version resource");
        return;
    }
    // An absent or empty value comes back as "", so the checks below fail with that text in their
    // message instead of reading a null pointer.
    const auto value = [&](const wchar_t* name) {
        void* text = nullptr;
        UINT length = 0;
        const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
        if (!VerQueryValueW(data.data(), key.c_str(), &text, &length) || length == 0) return std::string();
        return Narrow(static_cast<const wchar_t*>(text));
    };
    Check(value(L"ProductName") == "Vardel2", "ProductName is Vardel2, not " + value(L"ProductName"));
    Check(value(L"ProductVersion") == version, "ProductVersion is " + version + ", not " + value(L"ProductVersion"));
    Check(value(L"FileVersion") == version, "FileVersion is " + version + ", not " + value(L"FileVersion"));
    Check(value(L"OriginalFilename") == "Vardel2.dll", "OriginalFilename is " + value(L"OriginalFilename"));
    // The expected bitness follows this checker's own pointer size.
    const char* bits = sizeof(void*) == 4 ? "(32-bit)" : "(64-bit)";
    const std::string description = value(L"FileDescription");
    Check(description.find("news-feed plug-in") != std::string::npos && description.find(bits) != std::string::npos,
          std::string("FileDescription names the plug-in and ") + bits + ": " + description);
    Check(value(L"LegalCopyright").find("MIT License") != std::string::npos,
          "LegalCopyright names the licence: " + value(L"LegalCopyright"));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) || !fixed) {
        Check(false, "the version resource has its fixed part");
        return;
    }
    // Fields missing from VERSION stay 0, so "1.2" is read as 1.2.0.0.
    unsigned major = 0, minor = 0, patch = 0, tweak = 0;
    std::sscanf(version.c_str(), "%u.%u.%u.%u", &major, &minor, &patch, &tweak);
    Check(fixed->dwSignature == 0xFEEF04BDu, "the fixed part's signature");
    const auto pair = [](unsigned high, unsigned low) { return static_cast<DWORD>(high << 16 | (low & 0xFFFF)); };
    Check(fixed->dwFileVersionMS == pair(major, minor) && fixed->dwFileVersionLS == pair(patch, tweak),
          "the fixed file version is " + version);
    Check(fixed->dwProductVersionMS == fixed->dwFileVersionMS && fixed->dwProductVersionLS == fixed->dwFileVersionLS,
          "the fixed product version is the file version");
    Check(fixed->dwFileType == VFT_DLL, "the file type is a DLL");
}

}  // namespace

// Returns 2 for a wrong argument count, 1 when any check failed and 0 otherwise. The version
// resource is checked even if LoadLibrary failed, since it is read from the file by path.
int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: release_dll_check DLL VERSION HOST_FOLDER\n");
        return 2;
    }
    const std::string path = argv[1];
    g_hostFolder = argv[3];
    HMODULE module = LoadLibraryW(Wide(path).c_str());
    Check(module != nullptr, "LoadLibrary " + path + ": error " + std::to_string(GetLastError()));
    if (module) {
        NewsCycle(module);
        FreeLibrary(module);
    }
    VersionResource(path, argv[2]);
    std::printf("%d passed, %d failed\n", g_checks - g_failures, g_failures);
    return g_failures == 0 ? 0 : 1;
}
