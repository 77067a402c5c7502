// newsmeter's side of the plug-in boundary: the loaded library with its exports,
// and the host window the plug-in talks to (the folder query and the news-cycle
// message). Nothing here knows the plug-in's insides.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/state/fetch_record.h"
#include "host/state/fetch_status.h"

#define VARDEL_NO_PROTOTYPES
#include "vardel/vardel2.h"

namespace newsmeter {

class PluginLibrary {
public:
    PluginLibrary() = default;
    ~PluginLibrary() { Unload(); }
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    // Loads the library and binds the exports a host needs; the news function is
    // the one whose name init() gives. On failure error says why.
    bool Load(const std::string& path, std::string& error);
    void Unload();
    // Leaves the library loaded for the rest of the process: its own unload work
    // runs when the process ends. The plug-in keeps some global records in
    // objects that are never destroyed; unloading it just before exit would only
    // orphan them (and make leak checkers report them).
    void KeepUntilExit() { module_ = nullptr; }

    vardel_dlltype_fn dlltype = nullptr;
    vardel_init_fn init = nullptr;
    vardel_dllstartup_fn dllstartup = nullptr;
    vardel_dllshutdown_fn dllshutdown = nullptr;
    vardel_settings_fn src_load_settings = nullptr;
    vardel_getnews_fn news = nullptr;
    // The settings exports, for setting meters up; null when the plug-in lacks one.
    vardel_source_configure_fn source_configure = nullptr;
    vardel_configure_fn configure = nullptr;
    vardel_settings_fn src_save_settings = nullptr;

private:
    void* Symbol(const char* name);
    void* module_ = nullptr;
};

// The window the plug-in sends its messages to: on Windows a real message-only
// window, elsewhere a vardel_host_window. It answers the folder query with the
// host folder, counts the news-cycle messages, and keeps what the fetch reports
// say, in memory and in the fetch record when it has one.
// A feed the plug-in had: its site and the address it fetched (UTF-8, as the
// fetch report says it, login included).
struct ReachedFeed {
    std::string site;
    std::string address;
};

// One item of a site's document as the plug-in reported it for an instance
// (vardel/host_window.h); texts in UTF-8.
struct ReportedItem {
    int position = 0;    // among the items of the document, from 1
    bool shown = false;  // within the instance's line range
    std::uint32_t cut = 0;  // the vardel_item_cut bits of the texts the plug-in cut
    std::string display, title, link, atomHref, guid, published, updated;
    std::optional<std::int64_t> publishedSeconds, updatedSeconds;
    std::string rootBase, itemBase, linkBase;
};

// An instance's item records of its last news cycle.
struct ReportedItems {
    std::string site, address;  // UTF-8, as the plug-in names them
    std::string itemName;       // what the items were read by
    std::vector<ReportedItem> items;
    std::uint32_t leftOut = 0;  // items the plug-in did not record
};

class HostWindow {
public:
    explicit HostWindow(std::string folder);
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    bool Create(std::string& error);
    void* Handle() const;
    long NewsCycles() const { return newsCycles_; }
    FetchStatus& Fetches() { return fetches_; }
    const FetchStatus& Fetches() const { return fetches_; }
    // How the last settings dialog closed, where the plug-in says so (the
    // dialog-closed message): 1 with "Okay" or "OK", 0 without, -1 not shown;
    // empty when not told.
    std::optional<int> LastDialogOutcome() const { return dialogOutcome_; }
    // Keeps every fetch's outcome in the record too (null: in memory only).
    void KeepFetchesIn(FetchRecord* record) { record_ = record; }
    // The fetch reports of these sites (by SiteKey) are not taken, neither in
    // memory nor in the record: their feed is being fetched elsewhere, and what
    // the plug-in had meanwhile is the stored answer, not that fetch's outcome.
    void IgnoreFetchesOf(std::set<std::string> sites) { ignored_ = std::move(sites); }
    // Tells the observer of every fetch's outcome once it is kept (null: none).
    void ObserveFetches(std::function<void(const FetchOutcome&)> observer) { observer_ = std::move(observer); }

    // The feeds the plug-in had (site and address, as reported) since the last
    // call, for newsmeter to look after (run/moved_feeds.h); the list starts anew.
    std::vector<ReachedFeed> TakeReached() { return std::exchange(reached_, {}); }

    // Asks the plug-in for the instance's item records at the end of each of
    // its news cycles (a plug-in that does not send them leaves none).
    void WantItemRecords(std::int32_t instance) { recordsOf_[instance]; }
    // The instance's records of its last news cycle; null when none came.
    const ReportedItems* ItemRecordsOf(std::int32_t instance) const;
    // Forgets the instance (shut down: its number is never handed out again).
    void ForgetItemRecords(std::int32_t instance) { recordsOf_.erase(instance); }

    // The answer to a message of the plug-in (called by the platform's window code).
    std::intptr_t Answer(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam = 0);

private:
    std::string folder_;
    long newsCycles_ = 0;
    FetchStatus fetches_;
    std::vector<ReachedFeed> reached_;
    std::optional<int> dialogOutcome_;
    std::map<std::int32_t, std::optional<ReportedItems>> recordsOf_;  // of the instances that want them
    FetchRecord* record_ = nullptr;
    std::set<std::string> ignored_;
    std::function<void(const FetchOutcome&)> observer_;
    void* handle_ = nullptr;
};

}  // namespace newsmeter
