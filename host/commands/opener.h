// The program that "newsmeter open" hands a story's address to: the command of
// NEWSMETER_OPENER, else the first entry of $BROWSER that can be started (a
// list separated by ":", as xdg-open reads it), else xdg-open (on Windows the
// shell's own opener). A command may hold arguments ("firefox --new-tab"): it is
// split into words as a shell would split it, quotes and backslashes included,
// but run without a shell (nothing in it is expanded); "%s" in a word stands for
// the address ("%%" for a "%"), else the address is the last argument.
//
// The opener is started detached: a session of its own, its standard streams on
// the null device, and newsmeter does not wait for it, so that neither newsmeter
// nor the bar that started it waits for the browser.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace newsmeter {

// The words of a command line: split at blanks; '...' keeps everything in it,
// "..." everything but a backslash before one of \ " $ `, which stands for that
// character; elsewhere a backslash keeps the next character. False, with error
// saying why, for an unclosed quote.
bool CommandWords(std::string_view line, std::vector<std::string>& words, std::string& error);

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
