// Desktop notifications through the freedesktop notification interface on the
// session bus (org.freedesktop.Notifications.Notify): the notification server
// of the desktop (GNOME Shell, KDE Plasma, dunst, mako, xfce4-notifyd, ...)
// shows them. The bus is spoken through GLib's D-Bus (GIO, libgio-2.0.so.0),
// opened only when a notifier starts, so newsmeter without --notify loads
// nothing more.
//
// A notifier has a thread of its own with GLib's main loop: it sends what it is
// given, without holding up the caller (a server that answers slowly holds up
// nothing but the notifications), and it receives the server's signals: a
// click on a notification (its default action, where the server offers
// actions) opens the notification's link.
//
// A bus without a notification server (or no session bus, or no GIO) is told
// once, as a warning on standard error; the notifier then tries again with each
// later notification, quietly.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace newsmeter {

struct DesktopNotification {
    std::string summary;  // UTF-8
    std::string body;     // UTF-8 plain text (escaped where the server reads markup)
    std::string link;     // opened by a click; empty: none
};

class DesktopNotifier {
public:
    // open is called, on the notifier's thread, with the link of a notification
    // that was clicked.
    explicit DesktopNotifier(std::function<void(const std::string& link)> open);
    ~DesktopNotifier();
    DesktopNotifier(const DesktopNotifier&) = delete;
    DesktopNotifier& operator=(const DesktopNotifier&) = delete;

    // Loads GIO and starts the thread, which connects to the session bus and
    // asks the server what it offers; false, with error saying why, when GIO
    // cannot be had (a bus or server that is missing is a warning of the thread).
    bool Start(std::string& error);

    // Queues a notification for the thread.
    void Send(DesktopNotification notification);

    // The body text for a server that reads markup: & < > as entities.
    static std::string EscapedMarkup(std::string_view text);

private:
    struct Thread;
    std::unique_ptr<Thread> thread_;
    std::function<void(const std::string&)> open_;
};

}  // namespace newsmeter
