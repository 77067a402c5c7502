/*
 * Loads the news plug-in as a shared library, binds its exports, and gives it a host window
 * through which it sends its messages back. PluginLibrary::Load opens the module, requires five
 * exports, binds three optional ones, and only then calls init to learn the name of the news
 * function. HostWindow::Answer is where every forwarded message lands: it hands out the folder
 * text, counts news cycles, keeps the dialog outcome, and copies item records for the instances
 * that asked for them. It also stores each fetch report in FetchStatus and, when one is set, the
 * FetchRecord, before telling the observer.
 */
#include "host/plugin/plugin_host.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "host/messages.h"
#include "vardel/host_window.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace newsmeter {

// --- the library ---------------------------------------------------------------

#if defined(_WIN32)
namespace {
// Turns GetLastError into the system's text for it, with trailing line breaks and spaces stripped;
// when the system gives no text, the result is "error " and the code, such as "error 193".
std::string LastErrorText() {
    char buffer[512] = {};
    const DWORD code = GetLastError();
    // The buffer starts zeroed, so when FormatMessageA writes nothing the text is empty and the
    // numeric form is used.
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buffer,
                   sizeof buffer, nullptr);
    std::string text = buffer;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text.empty() ? "error " + std::to_string(code) : text;
}
}  // namespace

// Module handles cross the platform-neutral code as void*; null means the load failed, and error
// then holds the system's reason.
static void* OpenModule(const std::string& path, std::string& error) {
    HMODULE module = LoadLibraryA(path.c_str());
    if (!module) error = LastErrorText();
    return reinterpret_cast<void*>(module);
}
static void* ModuleSymbol(void* module, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}
static void CloseModule(void* module) { FreeLibrary(static_cast<HMODULE>(module)); }
#else
// RTLD_LOCAL keeps the plug-in's symbols out of the global namespace, so libraries loaded later do
// not bind to them.
static void* OpenModule(const std::string& path, std::string& error) {
    // The plug-in is linked to bind its own symbols at load; what it loads
    // with it (ICU's common library, through libxml2) binds as it calls.
    void* module = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!module) {
        const char* why = dlerror();
        // dlerror can return null; the error then reads "unknown error" instead of being built
        // from a null pointer.
        error = why ? why : "unknown error";
    }
    return module;
}
static void* ModuleSymbol(void* module, const char* name) { return dlsym(module, name); }
static void CloseModule(void* module) { dlclose(module); }
#endif

// Resolves on module_, so it is only meaningful between a successful OpenModule and Unload.
void* PluginLibrary::Symbol(const char* name) { return ModuleSymbol(module_, name); }

// Casts a raw symbol to the export's function type and reports whether it was found; the optional
// exports ignore the result and simply stay null.
template <typename Fn>
static bool Bind(Fn& fn, void* symbol) {
    fn = reinterpret_cast<Fn>(symbol);
    return fn != nullptr;
}

bool PluginLibrary::Load(const std::string& path, std::string& error) {
    // Unloading first means a second Load releases the previous library and clears every binding
    // before anything new is bound.
    Unload();
    std::string why;
    module_ = OpenModule(path, why);
    if (!module_) {
        error = "cannot load the plug-in " + path + ": " + why;
        return false;
    }
    // The required exports are tried in order, and only the first missing one is named; the
    // library is then unloaded, so no pointer into it survives.
    const char* missing = nullptr;
    if (!Bind(dlltype, Symbol("dlltype"))) missing = "dlltype";
    else if (!Bind(init, Symbol("init"))) missing = "init";
    else if (!Bind(dllstartup, Symbol("dllstartup"))) missing = "dllstartup";
    else if (!Bind(dllshutdown, Symbol("dllshutdown"))) missing = "dllshutdown";
    else if (!Bind(src_load_settings, Symbol("src_load_settings"))) missing = "src_load_settings";
    if (missing) {
        error = path + " is not a news plug-in: it has no export \"" + missing + "\"";
        Unload();
        return false;
    }
    // These may be absent: their pointers stay null, and callers must test them before any
    // settings work.
    Bind(source_configure, Symbol("source_configure"));
    Bind(configure, Symbol("configure"));
    Bind(src_save_settings, Symbol("src_save_settings"));
    // The plug-in names the function that makes an instance's text.
    const char* newsName = init();
    if (!newsName || !*newsName || !Bind(news, Symbol(newsName))) {
        error = path + ": the news function \"" + (newsName ? newsName : "") + "\" that init names is missing";
        Unload();
        return false;
    }
    return true;
}

void PluginLibrary::Unload() {
    // Every pointer is reset even when nothing was loaded, so a failed Load leaves the object as
    // if newly made.
    if (module_) CloseModule(module_);
    module_ = nullptr;
    dlltype = nullptr;
    init = nullptr;
    dllstartup = nullptr;
    dllshutdown = nullptr;
    src_load_settings = nullptr;
    news = nullptr;
    source_configure = nullptr;
    configure = nullptr;
    src_save_settings = nullptr;
}

// --- the host window ----------------------------------------------------------------

namespace {

// Null texts from the plug-in become empty strings, so a copied record never holds a null.
std::string TextOf(const char* text) { return text ? text : ""; }

ReportedItem ItemOf(const vardel_item_record& r) {
    ReportedItem item;
    item.position = r.position;
    item.shown = r.shown != 0;
    item.cut = r.cut;
    item.display = TextOf(r.display);
    item.title = TextOf(r.title);
    item.link = TextOf(r.link);
    item.atomHref = TextOf(r.atom_href);
    item.guid = TextOf(r.guid);
    item.published = TextOf(r.published);
    item.updated = TextOf(r.updated);
    // The seconds are copied only when the plug-in parsed the date; otherwise the optional stays
    // empty instead of holding 0.
    if (r.published_parsed) item.publishedSeconds = r.published_seconds;
    if (r.updated_parsed) item.updatedSeconds = r.updated_seconds;
    item.rootBase = TextOf(r.root_base);
    item.itemBase = TextOf(r.item_base);
    item.linkBase = TextOf(r.link_base);
    return item;
}

// The records live for the call only: everything is copied. A sender's struct
// smaller than ours (an older plug-in) is not read.
std::optional<ReportedItems> ReadItemRecords(const vardel_item_records* list) {
    // A list that declares a size smaller than ours is refused whole, so no field beyond its end
    // is read.
    if (!list || list->size < sizeof(vardel_item_records)) return std::nullopt;
    ReportedItems items;
    items.site = TextOf(list->site);
    items.address = TextOf(list->address);
    items.itemName = TextOf(list->item_name);
    items.leftOut = list->left_out;
    // A null records pointer yields no items even when count is non-zero. A single short record
    // refuses the whole list: with a count of 3 and a short second record, the result is nullopt
    // and the first record is dropped.
    for (std::uint32_t i = 0; i < list->count && list->records; ++i) {
        if (list->records[i].size < sizeof(vardel_item_record)) return std::nullopt;
        items.items.push_back(ItemOf(list->records[i]));
    }
    return items;
}

}  // namespace

const ReportedItems* HostWindow::ItemRecordsOf(std::int32_t instance) const {
    const auto found = recordsOf_.find(instance);
    // Null both when the instance never asked (no entry) and when it asked but nothing usable
    // arrived (an empty optional).
    return found != recordsOf_.end() && found->second ? &*found->second : nullptr;
}

// Each message kind is checked in turn; only the folder query and the item-records query can
// answer non-zero, and every other message answers 0.
std::intptr_t HostWindow::Answer(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
    // The folder text lives as long as the window; the plug-in copies it.
    if (message == VARDEL_MSG_FOLDER_QUERY) return reinterpret_cast<std::intptr_t>(folder_.c_str());
    if (message == VARDEL_MSG_NEWS_CYCLE) ++newsCycles_;
    if (message == VARDEL_MSG_DIALOG_CLOSED) dialogOutcome_ = static_cast<int>(lparam);
    if (message == VARDEL_MSG_ITEM_RECORDS_QUERY)
        return recordsOf_.count(static_cast<std::int32_t>(wparam)) ? 1 : 0;
    if (message == VARDEL_MSG_ITEM_RECORDS) {
        const auto* list = reinterpret_cast<const vardel_item_records*>(wparam);
        if (list) {
            const auto wanted = recordsOf_.find(list->instance);
            // Records for an instance not registered through WantItemRecords are dropped. A
            // refused list replaces earlier records with an empty optional, so ItemRecordsOf then
            // returns null.
            if (wanted != recordsOf_.end()) wanted->second = ReadItemRecords(list);
        }
    }
    if (message == VARDEL_MSG_FETCH_REPORT) {
        // The report lives for this call only: its texts are copied here.
        const auto* report = reinterpret_cast<const vardel_fetch_report*>(wparam);
        // A report whose site key is ignored is dropped entirely: it is not kept, not added to
        // reached_, and not observed.
        if (auto fetch = ReadFetchReport(report); fetch && !ignored_.count(SiteKey(fetch->site))) {
            // The address as fetched (ReadFetchReport keeps it without a login).
            if (!fetch->Failed() && report->address) reached_.push_back({fetch->site, report->address});
            // An outcome dates from the first attempt in a row that came to it.
            const std::int64_t now = SecondsNow();
            // Without a record, or when the record does not keep the outcome, since is worked out
            // here. If the site's last outcome is the same and has a date, that date carries over;
            // otherwise it is now. For example, equal failures at 100 and 160 both keep since 100.
            if (!record_ || !record_->Keep(*fetch, now)) {
                if (record_)
                    if (const std::string problem = record_->ProblemToTell(); !problem.empty())
                        Note("warning: " + problem);
                const FetchOutcome* last = fetches_.Last(fetch->site);
                fetch->since = last && last->SameAs(*fetch) && last->since > 0 ? last->since : now;
            }
            // The outcome is kept in memory whether or not a record exists, and the observer sees
            // it only after that.
            fetches_.Record(*fetch);
            if (observer_) observer_(*fetch);
        }
    }
    return 0;
}

#if defined(_WIN32)
namespace {

constexpr char kWindowClass[] = "NewsmeterHost";

LRESULT CALLBACK HostWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // The HostWindow is found through GWLP_USERDATA, which Create sets only after the window
    // exists; until then every message goes to DefWindowProcA.
    auto* host = reinterpret_cast<HostWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (host && (message == VARDEL_MSG_FOLDER_QUERY || message == VARDEL_MSG_NEWS_CYCLE ||
                 message == VARDEL_MSG_FETCH_REPORT))
        return host->Answer(message, static_cast<std::uintptr_t>(wparam));
    return DefWindowProcA(window, message, wparam, lparam);
}

}  // namespace

HostWindow::HostWindow(std::string folder) : folder_(std::move(folder)) {}

HostWindow::~HostWindow() {
    // A window exists only when Create succeeded, so only then is there one to destroy.
    if (handle_) DestroyWindow(static_cast<HWND>(handle_));
}

bool HostWindow::Create(std::string& error) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = HostWindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = kWindowClass;
    RegisterClassA(&wc);  // fails harmlessly when already registered
    // With HWND_MESSAGE as its parent, the window is message-only: it is never shown and receives
    // no broadcasts.
    HWND window = CreateWindowA(kWindowClass, "newsmeter", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                wc.hInstance, nullptr);
    if (!window) {
        error = "cannot create the host window";
        return false;
    }
    // The window holds a raw pointer to this object, which is why the destructor destroys the
    // window before the object goes.
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    handle_ = window;
    return true;
}

void* HostWindow::Handle() const { return handle_; }
#else
namespace {

// What the plug-in holds as the window handle: the message function first.
struct WindowRecord {
    // The plug-in uses the handle as a pointer to vardel_host_window, and Receive casts the same
    // pointer back to WindowRecord; that only works while this member stays first.
    vardel_host_window window;
    HostWindow* owner;
};

// Recovers the record from the handle the plug-in passes back, and forwards the message to the
// owning HostWindow.
intptr_t Receive(void* handle, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    return static_cast<WindowRecord*>(handle)->owner->Answer(message, wparam, lparam);
}

}  // namespace

HostWindow::HostWindow(std::string folder) : folder_(std::move(folder)) {}

// Frees the record that Handle returned, so the plug-in must not send any message after this
// HostWindow is gone.
HostWindow::~HostWindow() { delete static_cast<WindowRecord*>(handle_); }

bool HostWindow::Create(std::string&) {
    // Creating the record cannot fail here, so error is never set.
    handle_ = new WindowRecord{{&Receive}, this};
    return true;
}

void* HostWindow::Handle() const { return handle_; }
#endif

}  // namespace newsmeter
