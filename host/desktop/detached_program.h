// Programs newsmeter starts and does not wait for: the opener of a story, the
// program of --on-new. A command may hold arguments, split into words as a shell
// would split them, quotes and backslashes included, but run without a shell
// (nothing in it is expanded).
//
// A program starts detached: a session of its own, its standard streams on the
// null device and no other descriptor of newsmeter's (no connection of its
// HTTP transfers, no file of its own), and newsmeter goes on at once, so that
// neither newsmeter nor the bar that started it waits for it. A program that
// ends before newsmeter does is collected by ReapDetachedPrograms, which a long
// run calls now and then; a new start of --watch (the same process) takes over
// the programs of the one before (DetachedProgramsText, AdoptDetachedPrograms).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace newsmeter {

// The words of a command line: split at blanks; '...' keeps everything in it,
// "..." everything but a backslash before one of \ " $ `, which stands for that
// character; elsewhere a backslash keeps the next character. False, with error
// saying why, for an unclosed quote.
bool CommandWords(std::string_view line, std::vector<std::string>& words, std::string& error);

// What a detached program was started for: the programs of --on-new are
// counted (RunningDetachedPrograms), an opener is not.
enum class ProgramKind { Opener, ItemHook };

// Starts the program of arguments[0] (looked up in PATH) with the arguments,
// detached, with the environment variables of extraEnvironment ("NAME=value")
// set besides newsmeter's own. False, with error saying why, when it cannot be
// started.
bool StartDetached(const std::vector<std::string>& arguments, std::string& error,
                   const std::vector<std::string>& extraEnvironment = {},
                   ProgramKind kind = ProgramKind::Opener);

// Collects the detached programs that have ended, so that none stays behind as
// a zombie while newsmeter runs on.
void ReapDetachedPrograms();

// How many detached programs of this kind run now (those that ended are
// collected first).
std::size_t RunningDetachedPrograms(ProgramKind kind);

// The detached programs still running, as text for a new start of this
// process ("o123 h456": the kind's letter and the process id), and taken
// over from that text by the new start; AdoptDetachedPrograms ignores what it
// does not read.
std::string DetachedProgramsText();
void AdoptDetachedPrograms(std::string_view text);

}  // namespace newsmeter
