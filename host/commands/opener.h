// The program that "newsmeter open" hands a story's address to: the command of
// NEWSMETER_OPENER, else the first entry of $BROWSER that can be started (a
// list separated by ":", as xdg-open reads it), else xdg-open (on Windows the
// shell's own opener). A command may hold arguments ("firefox --new-tab"), split
// and run as desktop/detached_program.h says; "%s" in a word stands for the
// address ("%%" for a "%"), else the address is the last argument. The opener
// is started detached, so that neither newsmeter nor the bar waits for the
// browser.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/desktop/detached_program.h"

namespace newsmeter {

// The opener's arguments for the address: "%s" replaced by it, else it appended.
std::vector<std::string> OpenerArguments(const std::vector<std::string>& words, const std::string& address);

// The commands to try in turn for these values of NEWSMETER_OPENER and BROWSER
// (either may be null or empty); empty commands are left out. None means the
// system's default opener.
std::vector<std::string> OpenerCommands(const char* newsmeterOpener, const char* browser);

// Starts the opener of the environment with the address, detached; the exit
// status of "open" (a message is out when it is not 0).
int StartOpener(const std::string& address);

}  // namespace newsmeter
