/*
 * Queue adds an item under the mutex, starts the starter thread on the first item and wakes it.
 * StartWaiting, on that thread, takes items while fewer than kMostRunning hooks run and starts
 * each one with the mutex released. It then sleeps until a new item arrives, or, while items still
 * wait for a free slot, rechecks every kRunningCheck, because no notice comes when a program ends.
 * The destructor sets ending_, wakes the thread and joins it; items still waiting are never
 * started.
 */
#include "host/desktop/new_item_hook.h"

#include <chrono>
#include <cstdio>

#include "host/desktop/detached_program.h"

namespace newsmeter {
namespace {

// How often the waiting runs look for a program that ended.
constexpr auto kRunningCheck = std::chrono::milliseconds(100);

}  // namespace

NewItemHook::~NewItemHook() {
    {
        // ending_ is set under the mutex so that the wait predicate cannot miss it, and the join
        // comes before the members the thread uses are destroyed.
        const std::lock_guard lock(mutex_);
        ending_ = true;
    }
    changed_.notify_all();
    if (starter_.joinable()) starter_.join();
}

bool NewItemHook::Parse(const std::string& commandLine, std::string& error) {
    if (!CommandWords(commandLine, words_, error)) return false;
    if (words_.empty()) {
        error = "no program";
        return false;
    }
    return true;
}

// For example, words notify-send -u low with title T and link L give notify-send -u low -- T L.
std::vector<std::string> NewItemHook::Arguments(const std::string& title, const std::string& link) const {
    std::vector<std::string> arguments = words_;
    arguments.push_back("--");
    arguments.push_back(title);
    arguments.push_back(link);
    return arguments;
}

std::vector<std::string> NewItemHook::Environment(const std::string& meter, const std::string& title,
                                                  const std::string& link) {
    return {"NEWSMETER_METER=" + meter, "NEWSMETER_TITLE=" + title, "NEWSMETER_LINK=" + link};
}

bool NewItemHook::Queue(const std::string& meter, const std::string& title, const std::string& link) {
    {
        const std::lock_guard lock(mutex_);
        // A dropped item neither starts the thread nor wakes it.
        if (waiting_.size() >= kMostWaiting) return false;
        waiting_.push_back({meter, title, link});
        // Started by the first item: the thread inherits the blocked signals of
        // the thread that announces.
        if (!starter_.joinable()) starter_ = std::thread([this] { StartWaiting(); });
    }
    changed_.notify_all();
    return true;
}

std::size_t NewItemHook::Waiting() {
    const std::lock_guard lock(mutex_);
    return waiting_.size();
}

// The starter's thread: starts the waiting runs while fewer than kMostRunning
// programs run, and looks again now and then while some wait.
void NewItemHook::StartWaiting() {
    std::unique_lock lock(mutex_);
    while (!ending_) {
        // RunningDetachedPrograms reaps first, so programs that ended free their slots here.
        while (!waiting_.empty() && !ending_ && RunningDetachedPrograms(ProgramKind::ItemHook) < kMostRunning) {
            const Item item = std::move(waiting_.front());
            waiting_.pop_front();
            // Unlocked while spawning, so Queue and Waiting never wait on a process start.
            lock.unlock();
            std::string error;
            const bool started = StartDetached(Arguments(item.title, item.link), error,
                                               Environment(item.meter, item.title, item.link), ProgramKind::ItemHook);
            lock.lock();
            // A program that fails to start is dropped, and only the first failure of this hook is
            // printed.
            if (!started && !warned_) {
                warned_ = true;
                std::fprintf(stderr, "newsmeter: warning: cannot run the --on-new program (%s)\n", error.c_str());
                std::fflush(stderr);
            }
        }
        // An empty queue sleeps until an item arrives or the hook ends; a non-empty one means all
        // slots are busy, so it polls.
        if (waiting_.empty())
            changed_.wait(lock, [this] { return ending_ || !waiting_.empty(); });
        else
            changed_.wait_for(lock, kRunningCheck);
    }
}

}  // namespace newsmeter
