/*
 * Provides test-host helpers for loading a plugin DLL and watching the message boxes it shows.
 * Plugin::Load loads the library and resolves eleven named exports through Bind, reporting each
 * missing one, and Unload frees it again. MessageBoxCatcher starts a thread on construction that
 * scans top-level windows every 50 ms. For each visible dialog-class window owned by this process,
 * it records a Box with the caption, static text and icon flag, then dismisses the window by
 * posting an OK click, either at once or after a hold-open delay. Boxes and Clear share the
 * recorded list with that thread under a mutex. g_checks and g_failures feed Summary.
 */
#include "wine/host_support.h"

namespace vardel::testing {

std::atomic<int> g_failures{0};
std::atomic<int> g_checks{0};

int Summary() {
    // Passed is derived as checks minus failures, so 10 checks with 2 failures prints "8 passed, 2
    // failed".
    std::printf("%d passed, %d failed\n", g_checks - g_failures, g_failures.load());
    // Returns 0 only when no failure was counted, for use as the process exit code.
    return g_failures == 0 ? 0 : 1;
}

template <typename Fn>
bool Plugin::Bind(Fn& fn, const char* name) {
    // The address goes through void* to the exact function-pointer type; a missing export leaves
    // fn null.
    fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    if (!fn) std::printf("FAILED: export %s is missing\n", name);
    return fn != nullptr;
}

bool Plugin::Load(const char* path) {
    module = LoadLibraryA(path);
    if (!module) {
        std::printf("FAILED: cannot load %s (error %lu)\n", path, GetLastError());
        return false;
    }
    // Accumulating with &= instead of returning early reports every missing export in one run.
    bool ok = true;
    ok &= Bind(dlltype, "dlltype");
    ok &= Bind(init, "init");
    ok &= Bind(dllstartup, "dllstartup");
    ok &= Bind(dllshutdown, "dllshutdown");
    ok &= Bind(getparam, "getparam");
    ok &= Bind(pastemeter, "pastemeter");
    ok &= Bind(configure, "configure");
    ok &= Bind(source_configure, "source_configure");
    ok &= Bind(src_load_settings, "src_load_settings");
    ok &= Bind(src_save_settings, "src_save_settings");
    ok &= Bind(GetNews, "GetNews");
    return ok;
}

void Plugin::Unload() {
    if (module) FreeLibrary(module);
    // Resetting the handle makes a second Unload a no-op.
    module = nullptr;
}

// Watching begins immediately; the destructor sets stop_ and joins, so the thread ends within one
// 50 ms sleep.
MessageBoxCatcher::MessageBoxCatcher(std::chrono::milliseconds holdOpen)
    : holdOpen_(holdOpen), thread_([this] { Watch(); }) {}

MessageBoxCatcher::~MessageBoxCatcher() {
    stop_ = true;
    thread_.join();
}

std::vector<MessageBoxCatcher::Box> MessageBoxCatcher::Boxes() {
    std::lock_guard lock(mutex_);
    // Returns a copy, so callers inspect it without holding the lock while the watcher appends.
    return boxes_;
}

void MessageBoxCatcher::Clear() {
    std::lock_guard lock(mutex_);
    boxes_.clear();
}

void MessageBoxCatcher::Watch() {
    while (!stop_) {
        EnumWindows(&MessageBoxCatcher::Visit, reinterpret_cast<LPARAM>(this));
        Sleep(50);
    }
}

BOOL CALLBACK MessageBoxCatcher::Visit(HWND window, LPARAM self) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    char className[32] = {};
    GetClassNameA(window, className, sizeof className);
    // Message boxes use the standard dialog class "#32770"; returning TRUE keeps the enumeration
    // going.
    if (process == GetCurrentProcessId() && std::strcmp(className, "#32770") == 0 && IsWindowVisible(window))
        reinterpret_cast<MessageBoxCatcher*>(self)->Catch(window);
    return TRUE;
}

// The static controls hold the text and the icon.
BOOL CALLBACK MessageBoxCatcher::VisitChild(HWND child, LPARAM into) {
    auto* box = reinterpret_cast<Box*>(into);
    char className[32] = {};
    GetClassNameA(child, className, sizeof className);
    if (_stricmp(className, "Static") != 0 || !IsWindowVisible(child)) return TRUE;
    if ((GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
        // Once any icon static holds an icon handle, icon stays true.
        box->icon = box->icon || SendMessageA(child, STM_GETICON, 0, 0) != 0;
    } else {
        char text[2048] = {};
        GetWindowTextA(child, text, sizeof text);
        // When several text statics exist, the last non-empty one wins.
        if (*text) box->text = text;
    }
    return TRUE;
}

void MessageBoxCatcher::Catch(HWND window) {
    // Closed windows still show up until they are destroyed; dropping them once IsWindow fails
    // lets a reused handle be caught again.
    if (closed_.count(window)) {
        if (!IsWindow(window)) closed_.erase(window);
        return;
    }
    for (auto it = open_.begin(); it != open_.end(); ++it) {
        if (it->first != window) continue;
        // With a 500 ms hold and 50 ms polling, OK is posted about ten visits after the box was
        // first seen.
        if (std::chrono::steady_clock::now() - it->second < holdOpen_) return;
        open_.erase(it);
        closed_.insert(window);
        // The OK button handle is passed as lParam, as in a real click notification.
        PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(window, IDOK)));
        return;
    }
    Box box;
    box.seen = std::chrono::steady_clock::now();
    char caption[256] = {};
    GetWindowTextA(window, caption, sizeof caption);
    box.caption = caption;
    EnumChildWindows(window, &MessageBoxCatcher::VisitChild, reinterpret_cast<LPARAM>(&box));
    {
        std::lock_guard lock(mutex_);
        boxes_.push_back(box);
    }
    // A zero hold means the box is dismissed on the same visit that records it.
    if (holdOpen_.count() > 0) {
        open_.emplace_back(window, box.seen);
        return;
    }
    closed_.insert(window);
    PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(window, IDOK)));
}

void WriteTextFile(const std::string& path, const std::string& text) {
    // If the file cannot be opened, nothing is written and no error is reported.
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
}

bool FileContains(const std::string& path, const char* text) {
    std::string content;
    // An unopenable file is searched as empty content.
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) content.append(buffer, n);
        std::fclose(f);
    }
    return content.find(text) != std::string::npos;
}

bool EndsWith(const std::string& text, const std::string& tail) {
    // The size check comes first so the subtraction cannot underflow.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace vardel::testing
