// --on-new PROGRAM: a program of the user's run for each new item of a meter,
// with the item's title and link as its last two arguments and the meter's name
// in NEWSMETER_METER (all in the locale's code set), started detached and
// without a shell (detached_program.h). What it does, and whether it fails, is
// its own: neither the bar's output nor newsmeter's status changes.
#pragma once

#include <string>
#include <vector>

namespace newsmeter {

class NewItemHook {
public:
    // Takes the command line (a program, and arguments of its own); false, with
    // error saying why, when it names no program.
    bool Parse(const std::string& commandLine, std::string& error);

    // The program's arguments for an item.
    std::vector<std::string> Arguments(const std::string& title, const std::string& link) const;

    // Starts the program for an item; false, with error saying why, when it
    // cannot be started.
    bool Run(const std::string& meter, const std::string& title, const std::string& link, std::string& error) const;

private:
    std::vector<std::string> words_;
};

}  // namespace newsmeter
