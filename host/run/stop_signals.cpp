#include "host/run/stop_signals.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>

#include "host/messages.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace newsmeter {
namespace {

volatile std::sig_atomic_t g_stopAsked = 0;
volatile std::sig_atomic_t g_roundAsked = 0;
volatile std::sig_atomic_t g_inPluginCall = 0;
constexpr unsigned kStopGraceSeconds = 2;
// How often the wait looks whether the reader is still there.
constexpr double kReaderCheckMs = 1000;

}  // namespace

#if defined(_WIN32)
namespace {

HANDLE g_wake = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD) {
    g_stopAsked = 1;
    if (g_wake) SetEvent(g_wake);
    return TRUE;
}

}  // namespace

bool CatchSignals(std::string&) {
    g_wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    return true;
}

void LimitStopTime() {}

void WaitForNextRound(double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!g_stopAsked) {
        const double left =
            std::chrono::duration<double, std::milli>(until - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        WaitForSingleObject(g_wake, static_cast<DWORD>(std::ceil(std::min(left, 3.6e6))));
    }
}
#else
namespace {

int g_wakePipe[2] = {-1, -1};

void OnStopTimeOver(int) { _exit(kExitDone); }

void OnSignal(int signal) {
    const int saved = errno;
    if (signal == SIGUSR1) {
        g_roundAsked = 1;
    } else {
        g_stopAsked = 1;
        if (g_inPluginCall) alarm(kStopGraceSeconds);
    }
    if (g_wakePipe[1] >= 0 && write(g_wakePipe[1], "!", 1) < 0) {
        // A full pipe wakes the wait all the same.
    }
    errno = saved;
}

bool MakeWakePipe(std::string& error) {
    if (pipe(g_wakePipe) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    for (const int fd : g_wakePipe) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    return true;
}

pid_t g_parent = 0;  // newsmeter's parent at the start

void DrainWakePipe() {
    char bytes[64];
    while (read(g_wakePipe[0], bytes, sizeof bytes) > 0) {
    }
}

// True when standard output leads nowhere any more (the reading end of its pipe
// is closed, its terminal hung up), or newsmeter's parent has gone (it was
// handed to another process).
bool ReaderGone(short stdoutEvents) {
    if (stdoutEvents & (POLLERR | POLLHUP | POLLNVAL)) return true;
    return g_parent > 1 && getppid() != g_parent;
}

}  // namespace

bool CatchSignals(std::string& error) {
    if (!MakeWakePipe(error)) return false;
    // A write to a reader that is gone fails (EPIPE) and ends the watch.
    std::signal(SIGPIPE, SIG_IGN);
    g_parent = getppid();
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGUSR1}) sigaddset(&action.sa_mask, signal);
    for (const int signal : {SIGINT, SIGTERM, SIGUSR1}) sigaction(signal, &action, nullptr);
    struct sigaction timeOver {};
    timeOver.sa_handler = OnStopTimeOver;
    sigemptyset(&timeOver.sa_mask);
    sigaction(SIGALRM, &timeOver, nullptr);
    return true;
}

void LimitStopTime() { alarm(kStopGraceSeconds); }

void WaitForNextRound(double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!g_stopAsked && !g_roundAsked) {
        const double left =
            std::chrono::duration<double, std::milli>(until - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        // Standard output is polled for its error conditions only (no events asked).
        pollfd fds[2] = {{g_wakePipe[0], POLLIN, 0}, {STDOUT_FILENO, 0, 0}};
        poll(fds, 2, static_cast<int>(std::ceil(std::min(left, kReaderCheckMs))));
        DrainWakePipe();
        if (ReaderGone(fds[1].revents)) g_stopAsked = 1;
    }
    g_roundAsked = 0;
}
#endif

bool StopAsked() { return g_stopAsked != 0; }

PluginCall::PluginCall() { g_inPluginCall = 1; }

PluginCall::~PluginCall() { g_inPluginCall = 0; }

}  // namespace newsmeter
