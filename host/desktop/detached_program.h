// Programs newsmeter starts and does not wait for: the opener of a story, the
// program of --on-new. A command may hold arguments, split into words as a shell
// would split them, quotes and backslashes included, but run without a shell
// (nothing in it is expanded).
//
// A program starts detached: a session of its own, its standard streams on the
// null device, and newsmeter goes on at once, so that neither newsmeter nor the
// bar that started it waits for it. A program that ends before newsmeter does is
// collected by ReapDetachedPrograms, which a long run calls now and then.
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

// Starts the program of arguments[0] (looked up in PATH) with the arguments,
// detached, with the environment variables of extraEnvironment ("NAME=value")
// set besides newsmeter's own. False, with error saying why, when it cannot be
// started.
bool StartDetached(const std::vector<std::string>& arguments, std::string& error,
                   const std::vector<std::string>& extraEnvironment = {});

// Collects the detached programs that have ended, so that none stays behind as
// a zombie while newsmeter runs on.
void ReapDetachedPrograms();

}  // namespace newsmeter
