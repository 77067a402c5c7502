// What the Windows test hosts share: checks that print every failure and count
// (from any thread), the plug-in loaded by path with its exports bound, and a
// watcher that reads and closes the plug-in's message boxes.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#define VARDEL_NO_PROTOTYPES
#include "vardel/vardel2.h"

namespace vardel::testing {

extern std::atomic<int> g_failures;
extern std::atomic<int> g_checks;

#define CHECK(cond)                                                               \
    do {                                                                          \
        ++::vardel::testing::g_checks;                                            \
        if (!(cond)) {                                                            \
            ++::vardel::testing::g_failures;                                      \
            std::printf("FAILED %s:%d: %s\n", __FILE__, __LINE__, #cond);         \
        }                                                                         \
    } while (0)

#define CHECK_TEXT(actual, expected)                                                         \
    do {                                                                                     \
        ++::vardel::testing::g_checks;                                                       \
        const char* a_ = (actual);                                                           \
        const char* e_ = (expected);                                                         \
        if (!a_ || std::strcmp(a_, e_) != 0) {                                               \
            ++::vardel::testing::g_failures;                                                 \
            std::printf("FAILED %s:%d: %s is \"%s\", expected \"%s\"\n", __FILE__, __LINE__, \
                        #actual, a_ ? a_ : "(null)", e_);                                    \
        }                                                                                    \
    } while (0)

// The closing line the test runner looks for; the exit status.
int Summary();

struct Plugin {
    HMODULE module = nullptr;
    vardel_dlltype_fn dlltype = nullptr;
    vardel_init_fn init = nullptr;
    vardel_dllstartup_fn dllstartup = nullptr;
    vardel_dllshutdown_fn dllshutdown = nullptr;
    vardel_getparam_fn getparam = nullptr;
    vardel_pastemeter_fn pastemeter = nullptr;
    vardel_configure_fn configure = nullptr;
    vardel_source_configure_fn source_configure = nullptr;
    vardel_settings_fn src_load_settings = nullptr;
    vardel_settings_fn src_save_settings = nullptr;
    vardel_getnews_fn GetNews = nullptr;

    bool Load(const char* path);
    void Unload();

private:
    template <typename Fn>
    bool Bind(Fn& fn, const char* name);
};

// Watches for message boxes of this process ("#32770" windows), records their
// caption, text and whether an icon shows, and closes them with OK: at once, or
// after holdOpen, as a user who takes a while to read one.
class MessageBoxCatcher {
public:
    struct Box {
        std::string caption, text;
        bool icon = false;
        std::chrono::steady_clock::time_point seen;  // when the watcher found it
    };

    explicit MessageBoxCatcher(std::chrono::milliseconds holdOpen = std::chrono::milliseconds(0));
    ~MessageBoxCatcher();
    MessageBoxCatcher(const MessageBoxCatcher&) = delete;
    MessageBoxCatcher& operator=(const MessageBoxCatcher&) = delete;

    std::vector<Box> Boxes();
    void Clear();

private:
    void Watch();
    static BOOL CALLBACK Visit(HWND window, LPARAM self);
    static BOOL CALLBACK VisitChild(HWND child, LPARAM into);
    void Catch(HWND window);

    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<Box> boxes_;
    std::set<HWND> closed_;  // touched by the watching thread only
    const std::chrono::milliseconds holdOpen_;
    std::vector<std::pair<HWND, std::chrono::steady_clock::time_point>> open_;  // recorded, not yet closed
    std::thread thread_;
};

void WriteTextFile(const std::string& path, const std::string& text);
bool FileContains(const std::string& path, const char* text);
bool EndsWith(const std::string& text, const std::string& tail);

}  // namespace vardel::testing
