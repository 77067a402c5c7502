// --on-new PROGRAM: a program of the user's run for each new item of a meter,
// with "--" and then the item's title and link as its last three arguments, and
// the meter's name, the title and the link in NEWSMETER_METER, NEWSMETER_TITLE
// and NEWSMETER_LINK (all in the locale's code set), started detached and
// without a shell (detached_program.h). The "--" keeps a title that starts with
// "-" from being taken as an option of the program. What the program does, and
// whether it fails, is its own: neither the bar's output nor newsmeter's
// status changes.
//
// At most kMostRunning of the programs run at once; the runs of further items
// wait, at most kMostWaiting of them, on a thread of the hook's own, and what
// comes beyond that is dropped (Queue says so), so that a feed that seems new
// at every fetch cannot fill the machine with processes.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace newsmeter {

class NewItemHook {
public:
    static constexpr std::size_t kMostRunning = 4;
    static constexpr std::size_t kMostWaiting = 100;

    NewItemHook() = default;
    ~NewItemHook();
    NewItemHook(const NewItemHook&) = delete;
    NewItemHook& operator=(const NewItemHook&) = delete;

    // Takes the command line (a program, and arguments of its own); false, with
    // error saying why, when it names no program.
    bool Parse(const std::string& commandLine, std::string& error);

    // The program's arguments for an item.
    std::vector<std::string> Arguments(const std::string& title, const std::string& link) const;
    // The variables set for it besides newsmeter's own ("NAME=value").
    static std::vector<std::string> Environment(const std::string& meter, const std::string& title,
                                                const std::string& link);

    // Runs the program for an item, now or when fewer run; false when the item
    // was dropped because kMostWaiting wait already. A program that cannot be
    // started is told once on standard error.
    bool Queue(const std::string& meter, const std::string& title, const std::string& link);
    // How many runs wait now.
    std::size_t Waiting();

private:
    struct Item {
        std::string meter, title, link;
    };
    void StartWaiting();

    std::vector<std::string> words_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Item> waiting_;
    bool ending_ = false;
    bool warned_ = false;
    std::thread starter_;
};

}  // namespace newsmeter
