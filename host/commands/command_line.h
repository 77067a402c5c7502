// What the commands share in reading their arguments.
#pragma once

#include <string>
#include <vector>

#include "host/commands/options.h"

namespace newsmeter {

// The seconds an option may give (--interval, --rotate): from a tenth of a
// second, below which a round or a turn would come faster than anything can be
// shown, to a day.
inline constexpr double kMinSeconds = 0.1;
inline constexpr double kMaxSeconds = 86400;

// A number of seconds from kMinSeconds to kMaxSeconds ("0.5" and "60" alike).
bool ParseSeconds(const std::string& text, double& seconds);

// "--rotate needs a number of seconds from 0.1 to 86400, not \"x\"".
std::string SecondsWanted(const std::string& option, const std::string& given);

// --item's value: the Nth item a meter shows, from 1 to 32767.
bool ParseItemNumber(const std::string& text, int& item);
// The message for an --item value that is none.
std::string ItemNumberWanted(const std::string& given);

// The message for a --format value that names no format.
std::string FormatWanted(const std::string& given);

// The host folder of a command: the one given, else the default one
// (DefaultHostFolder). A folder argument that is plainly something else is
// refused, with the command's right order (order, "newsmeter sites add NAME
// ADDRESS [FOLDER]"): a web address ("https://..."), or a file that is no
// folder. -1 to go on, else the exit status (the message is out).
int TakeHostFolder(std::string& folder, const std::string& order);

// An argument that is plainly a host folder given in the wrong place, where
// what is expected ("a name", "an address"; nullptr: anything): an existing
// folder written as a path (with a "/", or "." or ".."), or one that holds a
// host profile or a site list. A plain word is a name even when a folder of
// that name is in the working folder. -1 to go on, else status 2 (the message
// is out, with the command's right order).
int RefuseFolderInPlaceOf(const std::string& arg, const char* expected, const std::string& order);

// An argument that is plainly a web address ("https://...") where a name is
// expected: arguments given in the wrong order. -1 to go on, else status 2
// (the message is out, with the command's right order).
int RefuseAddressInPlaceOf(const std::string& arg, const char* expected, const std::string& order);

// The folder as hints name it after a command ("newsmeter check" + it):
// " FOLDER", or "" for the default folder.
std::string FolderInHint(const std::string& folder);

// Rows of the option tables that several commands share as they are. -h and
// --help: each command's usage has its own line for them, or none.
inline constexpr Option kHelpRow{.name = "--help", .letter = 'h'};
inline constexpr Option kMeterRow{.name = "--meter",
                                  .argument = "NAME",
                                  .needs = "a name",
                                  .help = "the meter (needed when the profile has more than one)"};
inline constexpr Option kProfileRow{.name = "--profile",
                                    .argument = "FILE",
                                    .needs = "a file",
                                    .help = "the host profile (default FOLDER/newsmeter.ini)"};
inline constexpr Option kLibraryRow{
    .name = "--library", .argument = "PATH", .needs = "a path", .help = "the plug-in (as for newsmeter itself)"};
inline constexpr Option kFolderRow{.name = "FOLDER",
                                   .help = "the host folder (default $XDG_CONFIG_HOME/newsmeter, else\n"
                                           "~/.config/newsmeter)"};

}  // namespace newsmeter
