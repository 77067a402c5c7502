// What wakes the display thread of --watch on Linux. It sleeps on descriptors
// only, with no timer of its own beyond the next thing that can change what it
// shows:
// - its signals (signalfd): SIGINT and SIGTERM end the watch, SIGUSR1 asks for a
//   round at once, SIGHUP for a new start of the plug-in with the profile and
//   site list as they are now;
// - its reader's end: standard output polled for its error conditions (the
//   reading end of its pipe closed, its terminal hung up);
// - its parent's end (a pidfd): a bar that ends may leave newsmeter to another
//   parent with the output going elsewhere;
// - a deadline on the boot-time clock (a timerfd), so that a meter whose hold
//   ran out while the machine slept is due at once after the resume;
// - a jump of the wall clock, which the kernel also reports at every resume (a
//   cancelled timerfd): a round at once;
// - an edit of the host profile or the site list (inotify on their folders);
// - a change of the network's addresses or routes (netlink), so that a site
//   that failed while the network was gone is tried again soon;
// - standard input, when the bar writes its clicks there (WatchInput);
// - the plug-in thread's news (a descriptor it makes readable).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace newsmeter {

struct WatchWake {
    bool stop = false;            // a signal to end, or the reader or parent gone
    bool roundAsked = false;      // SIGUSR1
    bool restartAsked = false;    // SIGHUP
    bool clockJumped = false;     // the wall clock was set, or the machine resumed
    bool filesEdited = false;     // something was written into the profile's or site list's folder
    bool networkChanged = false;  // an address, route or link came or went
    std::string input;            // what came on standard input, when it is watched
};

class WatchEvents {
public:
    WatchEvents() = default;
    ~WatchEvents();
    WatchEvents(const WatchEvents&) = delete;
    WatchEvents& operator=(const WatchEvents&) = delete;

    // Takes the signals (blocked in this thread and every thread started after
    // it, read from a descriptor) and opens the rest; the files watched for
    // edits are the two given. False, with the reason, when the signals cannot
    // be taken; the others only go unwatched when they cannot be had.
    bool Open(const std::string& profile, const std::string& siteList, std::string& error);

    // Reads standard input as well from now on, until its end (a reader that
    // closes it leaves the watch running).
    void WatchInput() { input_ = 0; }

    // Sleeps until something happens, the descriptor extra becomes readable (it
    // is not read here; -1: none), or the deadline passes (milliseconds of the
    // boot-time clock; kNever: none). Says what happened.
    WatchWake Wait(std::int64_t deadline, int extra);

private:
    void ReadSignals(WatchWake& wake);
    void ArmDeadline(std::int64_t deadline);
    void ArmClockJump();

    int signals_ = -1;
    int parent_ = -1;
    int deadline_ = -1;
    int clockJump_ = -1;
    int edits_ = -1;
    int network_ = -1;
    int input_ = -1;
    std::string profileName_, siteListName_;
};

// Writes the text to standard output; false when the reader is gone or an end
// signal (SIGINT, SIGTERM) came while the write waited for a reader that does
// not read: the watch ends at once either way, whatever its reader does.
bool WriteWatchOutput(std::string_view text);

}  // namespace newsmeter
