/*
 * Shows desktop notifications through the freedesktop Notifications service on the D-Bus session
 * bus, loading libgio at run time and calling it through function pointers. Start binds the
 * library, makes a GLib main context and loop, and runs the loop on a thread of its own. Send
 * queues a notification under a mutex and asks that loop to drain the queue, so the D-Bus work is
 * done on the notifier's thread. Notifications are sent asynchronously; the id in each reply is
 * used to keep the link of a clickable notification until the server reports a click or the
 * notification closes. On Windows, Start fails with a message and Send does nothing.
 */
#include "host/desktop/desktop_notifier.h"

#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <dlfcn.h>
#endif

namespace newsmeter {

// Only &, < and > are escaped, so headline text sent to a server with body-markup cannot be read
// as markup.
std::string DesktopNotifier::EscapedMarkup(std::string_view text) {
    std::string escaped;
    for (const char c : text) {
        switch (c) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

#if !defined(_WIN32)
namespace {

// The few of GLib's types the notifier uses, as its ABI has them; the library
// is opened at run time, so no GLib headers are needed to build newsmeter.
struct GError {
    // Only message is read, through this layout, so the fields must keep GLib's order and types.
    std::uint32_t domain;
    int code;
    char* message;
};
struct GDBusConnection;
struct GVariant;
struct GMainContext;
struct GMainLoop;
struct GAsyncResult;
struct GObject;
using gboolean = int;
using GAsyncReadyCallback = void (*)(GObject* source, GAsyncResult* result, void* data);
using GDBusSignalCallback = void (*)(GDBusConnection* connection, const char* sender, const char* path,
                                     const char* interfaceName, const char* signal, GVariant* parameters,
                                     void* data);
using GSourceFunc = gboolean (*)(void* data);

constexpr int kSessionBus = 2;  // G_BUS_TYPE_SESSION
// Used for both GetCapabilities and Notify.
constexpr int kCallTimeoutMs = 5000;
constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
// Links of notifications on screen kept for a click, at most.
constexpr std::size_t kLinksKept = 500;

// Pointers into libgio, null until Load binds them. They are called without any check of their
// types, so each signature must match GLib's exactly.
struct Gio {
    GDBusConnection* (*busGetSync)(int, void*, GError**) = nullptr;
    void (*call)(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*, const void*, int,
                 int, void*, GAsyncReadyCallback, void*) = nullptr;
    GVariant* (*callFinish)(GDBusConnection*, GAsyncResult*, GError**) = nullptr;
    GVariant* (*callSync)(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
                          const void*, int, int, void*, GError**) = nullptr;
    unsigned (*signalSubscribe)(GDBusConnection*, const char*, const char*, const char*, const char*, const char*,
                                int, GDBusSignalCallback, void*, void (*)(void*)) = nullptr;
    GVariant* (*variantNew)(const char*, ...) = nullptr;
    void (*variantGet)(GVariant*, const char*, ...) = nullptr;
    void (*variantUnref)(GVariant*) = nullptr;
    void (*errorFree)(GError*) = nullptr;
    void (*free)(void*) = nullptr;
    GMainContext* (*contextNew)() = nullptr;
    void (*contextUnref)(GMainContext*) = nullptr;
    void (*pushThreadDefault)(GMainContext*) = nullptr;
    void (*popThreadDefault)(GMainContext*) = nullptr;
    void (*invoke)(GMainContext*, GSourceFunc, void*) = nullptr;
    GMainLoop* (*loopNew)(GMainContext*, gboolean) = nullptr;
    void (*loopRun)(GMainLoop*) = nullptr;
    void (*loopQuit)(GMainLoop*) = nullptr;
    void (*loopUnref)(GMainLoop*) = nullptr;
    void (*objectUnref)(void*) = nullptr;

    bool Load(std::string& error) {
        // The handle is never closed, so the bound pointers stay valid for the rest of the
        // process.
        void* module = dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            const char* why = dlerror();
            error = std::string("cannot load GLib's D-Bus (libgio-2.0.so.0): ") + (why ? why : "not found");
            return false;
        }
        bool all = true;
        // Binding goes on after a missing symbol, but error names only the first symbol that was
        // missing.
        const auto bind = [&](auto& entry, const char* name) {
            entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(dlsym(module, name));
            if (!entry && all) error = std::string("libgio-2.0.so.0 has no ") + name;
            all = all && entry;
        };
        bind(busGetSync, "g_bus_get_sync");
        bind(call, "g_dbus_connection_call");
        bind(callFinish, "g_dbus_connection_call_finish");
        bind(callSync, "g_dbus_connection_call_sync");
        bind(signalSubscribe, "g_dbus_connection_signal_subscribe");
        bind(variantNew, "g_variant_new");
        bind(variantGet, "g_variant_get");
        bind(variantUnref, "g_variant_unref");
        bind(errorFree, "g_error_free");
        bind(free, "g_free");
        bind(contextNew, "g_main_context_new");
        bind(contextUnref, "g_main_context_unref");
        bind(pushThreadDefault, "g_main_context_push_thread_default");
        bind(popThreadDefault, "g_main_context_pop_thread_default");
        bind(invoke, "g_main_context_invoke");
        bind(loopNew, "g_main_loop_new");
        bind(loopRun, "g_main_loop_run");
        bind(loopQuit, "g_main_loop_quit");
        bind(loopUnref, "g_main_loop_unref");
        bind(objectUnref, "g_object_unref");
        return all;
    }
};

}  // namespace

// Everything below runs on the notifier's thread, but Send and the destructor.
struct DesktopNotifier::Thread {
    Gio gio;
    std::function<void(const std::string&)> open;
    // Created by Start before the thread begins, and released by the destructor after it is
    // joined.
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    std::thread thread;

    std::mutex mutex;  // guards queue
    std::deque<DesktopNotification> queue;

    GDBusConnection* bus = nullptr;
    // Cleared when a Notify call fails, so the next notification asks the server again what it
    // offers.
    bool capabilitiesKnown = false;
    bool actions = false;
    bool markup = false;
    // Makes Warn print at most once for the notifier's lifetime.
    bool warned = false;
    std::map<std::uint32_t, std::string> links;  // of notifications on screen, by id

    void Warn(const std::string& why) {
        if (warned) return;
        warned = true;
        std::fprintf(stderr, "newsmeter: warning: no desktop notifications: %s\n", why.c_str());
        std::fflush(stderr);
    }

    std::string Message(GError* error) {
        const std::string text = error && error->message ? error->message : "unknown error";
        if (error) gio.errorFree(error);
        return text;
    }

    // "(u&s)" borrows the action string from parameters, so it is not freed here. Only the
    // "default" action opens a link. The link is copied and erased before open runs, so a second
    // click does not open it again.
    static void OnSignal(GDBusConnection*, const char*, const char*, const char*, const char* signal,
                         GVariant* parameters, void* data) {
        auto* self = static_cast<Thread*>(data);
        std::uint32_t id = 0;
        if (std::string(signal) == "ActionInvoked") {
            const char* action = nullptr;
            self->gio.variantGet(parameters, "(u&s)", &id, &action);
            const auto link = self->links.find(id);
            if (link == self->links.end() || !action || std::string(action) != "default") return;
            const std::string address = link->second;
            self->links.erase(link);
            self->open(address);
        } else if (std::string(signal) == "NotificationClosed") {
            std::uint32_t reason = 0;
            self->gio.variantGet(parameters, "(uu)", &id, &reason);
            self->links.erase(id);
        }
    }

    // Connects to the session bus and asks the server what it offers; false
    // (told once) when there is no bus or no server.
    bool Connect() {
        // The bus and the two signal subscriptions are made once. A failed GetCapabilities keeps
        // the bus and asks again on the next call.
        if (!bus) {
            GError* error = nullptr;
            bus = gio.busGetSync(kSessionBus, nullptr, &error);
            if (!bus) {
                Warn("no session bus (" + Message(error) + ")");
                return false;
            }
            for (const char* signal : {"ActionInvoked", "NotificationClosed"})
                gio.signalSubscribe(bus, nullptr, kService, signal, kPath, nullptr, 0, OnSignal, this, nullptr);
        }
        if (capabilitiesKnown) return true;
        GError* error = nullptr;
        GVariant* reply = gio.callSync(bus, kService, kPath, kService, "GetCapabilities", nullptr, nullptr, 0,
                                       kCallTimeoutMs, nullptr, &error);
        if (!reply) {
            Warn("no notification server on the session bus (" + Message(error) + ")");
            return false;
        }
        const char** capabilities = nullptr;
        // "^a&s" yields an array of strings borrowed from reply. The array is freed with g_free
        // and the strings go with the reply.
        gio.variantGet(reply, "(^a&s)", &capabilities);
        for (const char** c = capabilities; c && *c; ++c) {
            actions = actions || std::string(*c) == "actions";
            markup = markup || std::string(*c) == "body-markup";
        }
        gio.free(capabilities);
        gio.variantUnref(reply);
        capabilitiesKnown = true;
        return true;
    }

    // Allocated for each Notify call and deleted in OnNotified. It carries the link because the
    // notification's id arrives only in the reply.
    struct Pending {
        Thread* self;
        std::string link;
    };

    static void OnNotified(GObject*, GAsyncResult* result, void* data) {
        auto* pending = static_cast<Pending*>(data);
        Thread* self = pending->self;
        GError* error = nullptr;
        GVariant* reply = self->gio.callFinish(self->bus, result, &error);
        if (!reply) {
            // The server went; ask again what the next one offers.
            self->capabilitiesKnown = false;
            self->Warn("the notification server did not take a notification (" + self->Message(error) + ")");
        } else {
            std::uint32_t id = 0;
            self->gio.variantGet(reply, "(u)", &id);
            self->gio.variantUnref(reply);
            // Nothing is kept when there is no link or the server gave id 0. At the limit, the
            // entry with the lowest id is dropped to make room.
            if (!pending->link.empty() && id != 0) {
                if (self->links.size() >= kLinksKept) self->links.erase(self->links.begin());
                self->links[id] = pending->link;
            }
        }
        delete pending;
    }

    void Notify(const DesktopNotification& n) {
        if (!Connect()) return;
        // Without the server's actions capability the link is neither offered nor kept, so a click
        // opens nothing.
        const bool clickable = actions && !n.link.empty();
        const char* withAction[] = {"default", "Open", nullptr};
        const char* withoutAction[] = {nullptr};
        const std::string body = markup ? EscapedMarkup(n.body) : n.body;
        // In order: application name, replaces-id 0 (a new notification), no icon, summary, body,
        // then the action key and label, no hints, and -1 for the server's default timeout.
        GVariant* parameters = gio.variantNew("(susss^asa{sv}i)", "newsmeter", 0u, "", n.summary.c_str(),
                                              body.c_str(), clickable ? withAction : withoutAction, nullptr, -1);
        gio.call(bus, kService, kPath, kService, "Notify", parameters, nullptr, 0, kCallTimeoutMs, nullptr,
                 OnNotified, new Pending{this, clickable ? n.link : std::string()});
    }

    // Takes one notification at a time under the lock and releases it before Notify, so Send never
    // waits on D-Bus. Returning 0 removes the invoked source, and an invoke that finds the queue
    // already drained does nothing.
    static gboolean Drain(void* data) {
        auto* self = static_cast<Thread*>(data);
        for (;;) {
            DesktopNotification next;
            {
                const std::lock_guard lock(self->mutex);
                if (self->queue.empty()) break;
                next = std::move(self->queue.front());
                self->queue.pop_front();
            }
            self->Notify(next);
        }
        return 0;  // G_SOURCE_REMOVE
    }

    static gboolean Quit(void* data) {
        auto* self = static_cast<Thread*>(data);
        self->gio.loopQuit(self->loop);
        return 0;
    }

    // Pushing the context as the thread's default makes the replies and signals of calls made here
    // dispatch on this loop. Connecting at once reports a missing bus or server at start-up.
    void Run() {
        gio.pushThreadDefault(context);
        Connect();
        gio.loopRun(loop);
        if (bus) gio.objectUnref(bus);
        gio.popThreadDefault(context);
    }
};

DesktopNotifier::DesktopNotifier(std::function<void(const std::string&)> open) : open_(std::move(open)) {}

// Quit runs on the notifier's thread. The loop and context are released only after join, once
// nothing runs on them.
DesktopNotifier::~DesktopNotifier() {
    if (!thread_) return;
    thread_->gio.invoke(thread_->context, Thread::Quit, thread_.get());
    thread_->thread.join();
    thread_->gio.loopUnref(thread_->loop);
    thread_->gio.contextUnref(thread_->context);
}

// If Load fails, thread_ stays null, so Send and the destructor do nothing.
bool DesktopNotifier::Start(std::string& error) {
    auto thread = std::make_unique<Thread>();
    if (!thread->gio.Load(error)) return false;
    thread->open = open_;
    thread->context = thread->gio.contextNew();
    thread->loop = thread->gio.loopNew(thread->context, 0);
    Thread* self = thread.get();
    // self stays valid after the move, because thread_ takes over the same Thread object.
    thread->thread = std::thread([self] { self->Run(); });
    thread_ = std::move(thread);
    return true;
}

// Without a started notifier the notification is dropped. The invoke wakes the loop to drain the
// queue on its own thread.
void DesktopNotifier::Send(DesktopNotification notification) {
    if (!thread_) return;
    {
        const std::lock_guard lock(thread_->mutex);
        thread_->queue.push_back(std::move(notification));
    }
    thread_->gio.invoke(thread_->context, Thread::Drain, thread_.get());
}
#else
// The Windows build has no thread; Start always fails.
struct DesktopNotifier::Thread {};

DesktopNotifier::DesktopNotifier(std::function<void(const std::string&)> open) : open_(std::move(open)) {}
DesktopNotifier::~DesktopNotifier() = default;

bool DesktopNotifier::Start(std::string& error) {
    error = "desktop notifications are those of the freedesktop desktops, which newsmeter for Windows has none of";
    return false;
}

void DesktopNotifier::Send(DesktopNotification) {}
#endif

}  // namespace newsmeter
