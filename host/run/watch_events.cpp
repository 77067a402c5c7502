#include "host/run/watch_events.h"

#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "host/run/watch_schedule.h"

namespace newsmeter {
namespace {

void CloseIfOpen(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// Reads what is there, to leave the descriptor quiet again.
void Drain(int fd) {
    char bytes[4096];
    while (read(fd, bytes, sizeof bytes) > 0) {
    }
}

// A SIGINT or SIGTERM taken while the output is written (the only time they
// are not blocked, see WriteWatchOutput).
volatile std::sig_atomic_t g_stopWhileWriting = 0;

void NoteStop(int) { g_stopWhileWriting = 1; }

int OpenParentWatch() {
#if defined(SYS_pidfd_open)
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, getppid(), 0));
    if (fd >= 0) {
        fcntl(fd, F_SETFD, FD_CLOEXEC);
        return fd;
    }
#endif
    // An older kernel: the parent's end is a SIGTERM (sent when the thread that
    // started newsmeter ends, which for the shells bars use is their end).
    const pid_t parent = getppid();
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) raise(SIGTERM);  // it went before the wish was made
    return -1;
}

int OpenNetworkWatch() {
    const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0) return -1;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

WatchEvents::~WatchEvents() {
    for (int* fd : {&signals_, &parent_, &deadline_, &clockJump_, &edits_, &network_}) CloseIfOpen(*fd);
}

bool WatchEvents::Open(const std::string& profile, const std::string& siteList, std::string& error) {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : {SIGINT, SIGTERM, SIGUSR1, SIGHUP}) sigaddset(&set, signal);
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0 ||
        (signals_ = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK)) < 0) {
        error = std::string("cannot take the signals: ") + std::strerror(errno);
        return false;
    }
    // A write to a reader that is gone fails (EPIPE) and ends the watch.
    std::signal(SIGPIPE, SIG_IGN);
    // Taken by a handler only while a write waits for its reader; without
    // SA_RESTART, so that the wait ends with it.
    struct sigaction stop{};
    stop.sa_handler = NoteStop;
    sigemptyset(&stop.sa_mask);
    for (const int signal : {SIGINT, SIGTERM}) sigaction(signal, &stop, nullptr);
    parent_ = OpenParentWatch();
    deadline_ = timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC | TFD_NONBLOCK);
    clockJump_ = timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC | TFD_NONBLOCK);
    ArmClockJump();
    network_ = OpenNetworkWatch();

    edits_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    profileName_ = std::filesystem::path(profile).filename().string();
    siteListName_ = std::filesystem::path(siteList).filename().string();
    constexpr std::uint32_t kWrites = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_MOVED_FROM;
    for (const std::string& file : {profile, siteList}) {
        const std::string folder = std::filesystem::path(file).parent_path().string();
        if (edits_ >= 0) inotify_add_watch(edits_, folder.c_str(), kWrites | IN_ONLYDIR);
    }
    return true;
}

void WatchEvents::ArmDeadline(std::int64_t deadline) {
    if (deadline_ < 0) return;
    itimerspec when{};
    if (deadline != kNever) {
        // 0 would disarm the timer: a deadline already past is one millisecond in.
        const std::int64_t at = deadline > 0 ? deadline : 1;
        when.it_value.tv_sec = static_cast<time_t>(at / 1000);
        when.it_value.tv_nsec = static_cast<long>(at % 1000) * 1'000'000;
    }
    timerfd_settime(deadline_, TFD_TIMER_ABSTIME, &when, nullptr);
}

void WatchEvents::ArmClockJump() {
    if (clockJump_ < 0) return;
    // Never due: the timer only tells that the wall clock jumped.
    itimerspec when{};
    when.it_value.tv_sec = INT_MAX;
    if (timerfd_settime(clockJump_, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &when, nullptr) != 0)
        CloseIfOpen(clockJump_);
}

void WatchEvents::ReadSignals(WatchWake& wake) {
    signalfd_siginfo info{};
    while (read(signals_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        if (info.ssi_signo == SIGUSR1)
            wake.roundAsked = true;
        else if (info.ssi_signo == SIGHUP)
            wake.restartAsked = true;
        else
            wake.stop = true;
    }
}

WatchWake WatchEvents::Wait(std::int64_t deadline, int extra) {
    WatchWake wake;
    ArmDeadline(deadline);
    enum { kSignals, kOutput, kParent, kDeadline, kClockJump, kEdits, kNetwork, kInput, kExtra, kCount };
    pollfd fds[kCount] = {
        {signals_, POLLIN, 0},  {STDOUT_FILENO, 0, 0}, {parent_, POLLIN, 0}, {deadline_, POLLIN, 0},
        {clockJump_, POLLIN, 0}, {edits_, POLLIN, 0},  {network_, POLLIN, 0}, {input_, POLLIN, 0},
        {extra, POLLIN, 0},
    };
    // Standard output is polled for its error conditions only (no events asked).
    const int timeout = deadline_ < 0 && deadline != kNever
                            ? static_cast<int>(std::max<std::int64_t>(0, deadline - BootMilliseconds()))
                            : -1;
    if (poll(fds, kCount, timeout) < 0) return wake;
    if (fds[kSignals].revents) ReadSignals(wake);
    if (fds[kOutput].revents & (POLLERR | POLLHUP | POLLNVAL)) wake.stop = true;
    if (fds[kParent].revents) wake.stop = true;
    if (fds[kDeadline].revents) Drain(deadline_);
    if (fds[kClockJump].revents) {
        std::uint64_t expirations = 0;
        if (read(clockJump_, &expirations, sizeof expirations) < 0 && errno == ECANCELED) wake.clockJumped = true;
        ArmClockJump();
    }
    if (fds[kEdits].revents) {
        alignas(inotify_event) char buffer[4096];
        ssize_t n;
        while ((n = read(edits_, buffer, sizeof buffer)) > 0) {
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                const std::string name = event->len ? event->name : "";
                if (name == profileName_ || name == siteListName_) wake.filesEdited = true;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }
    if (fds[kNetwork].revents) {
        Drain(network_);
        wake.networkChanged = true;
    }
    if (fds[kInput].revents) {
        // Once, for what is there: poll said a read does not wait.
        char bytes[4096];
        const ssize_t n = (fds[kInput].revents & POLLNVAL) ? 0 : read(input_, bytes, sizeof bytes);
        if (n > 0) wake.input.assign(bytes, static_cast<std::size_t>(n));
        else if (n == 0 || (errno != EINTR && errno != EAGAIN)) input_ = -1;  // its end: not watched any more
    }
    return wake;
}

bool WriteWatchOutput(std::string_view text) {
    if (std::fflush(stdout) != 0) return false;
    sigset_t waiting;
    pthread_sigmask(SIG_SETMASK, nullptr, &waiting);
    sigdelset(&waiting, SIGINT);
    sigdelset(&waiting, SIGTERM);
    while (!text.empty()) {
        // A reader that does not read leaves the write waiting here, where an
        // end signal is taken, never in write itself: a piece of at most
        // PIPE_BUF bytes goes whole into a pipe that has room.
        pollfd out{STDOUT_FILENO, POLLOUT, 0};
        const int ready = ppoll(&out, 1, nullptr, &waiting);
        if (g_stopWhileWriting) return false;
        if (ready < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (out.revents & (POLLERR | POLLHUP | POLLNVAL)) return false;
        const ssize_t written = write(STDOUT_FILENO, text.data(), std::min<std::size_t>(text.size(), PIPE_BUF));
        if (written < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace newsmeter
