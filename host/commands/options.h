// The options of newsmeter's commands, read one way: each command has a table
// of its options, one row each, from which the arguments are parsed, the
// messages about them are written (unknown, a missing value, a value where none
// goes, two that contradict each other) and its --help lists them. The man
// page's OPTIONS are written from the table of newsmeter's own options
// (newsmeter-manual, at build time).
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace newsmeter {

// A row of a command's table: an option, or an operand that its --help lists
// among them ("FOLDER").
struct Option {
    const char* name = "";              // "--meter"; an operand's name has no dash
    char letter = 0;                    // the short form ('h' for -h), or 0
    const char* argument = nullptr;     // the value's name in the usage ("NAME"); nullptr: takes none
    const char* needs = nullptr;        // what the value is, for "--meter needs a name"
    std::string (*needsText)() = nullptr;  // the same, where it is worked out (the formats)
    const char* help = nullptr;         // --help's text, its lines parted by "\n"; nullptr: not listed
    const char* label = nullptr;        // what --help shows in place of the name ("--atom, --rss")
    std::array<const char*, 4> conflicts{};  // options of the table that it contradicts
    unsigned modes = ~0u;               // the command's modes it goes with (meters add, meters list, ...)
    const char* manual = nullptr;       // the man page's paragraph (roff)

    bool IsOperand() const { return name[0] != '-'; }
    bool TakesValue() const { return argument != nullptr; }
};

// A command's options and how its messages point to its help.
struct OptionTable {
    std::span<const Option> options;
    // After "unknown option --x" and "only one host folder, please":
    // " (see newsmeter open --help)".
    const char* seeHelp = " (see --help)";
    // A long option may be shortened as long as it names one ("--wat").
    bool abbreviations = false;
};

// An option met on the command line, with its value.
struct GivenOption {
    const Option* option = nullptr;
    std::string value;
};

// The arguments of a command, read against its table.
struct ParsedArguments {
    std::vector<GivenOption> options;    // in the order given
    std::vector<std::string> operands;   // all else, in order ("--" ends the options)

    bool Has(const std::string& name) const;
};

// Called for each option as it is met: -1 to go on, else the status that ends
// the parse (a value refused, --help shown).
using TakeOption = std::function<int(const GivenOption&)>;

// Reads args (the arguments after the command's name) against the table:
// "--name value", "--name=value", short letters ("-h", "-hV"), and operands
// anywhere; "--" ends the options. -1 to go on, else the exit status (the
// message is out): an unknown option, a value missing or given to an option
// that takes none, or what take returned.
int ParseOptions(const OptionTable& table, const std::vector<std::string>& args, ParsedArguments& parsed,
                 const TakeOption& take);

// The same for a command's argv (its arguments from argv[2] on).
int ParseOptions(const OptionTable& table, int argc, char** argv, ParsedArguments& parsed, const TakeOption& take);

// Two options of the table that contradict each other, given both. -1 when no
// pair of them was given, else status 2 with a message naming both.
int RefuseConflicts(const OptionTable& table, const ParsedArguments& parsed);

// The first option given that does not go with the mode, or nullptr.
const Option* FirstOutOfMode(const ParsedArguments& parsed, unsigned mode);

// More operands than the command takes: status 2, "only one host folder,
// please" and the table's pointer to its help; -1 to go on.
int RefuseSecondFolder(const OptionTable& table, const ParsedArguments& parsed, std::size_t most = 1);

// --help's list of the table's rows, each text starting at column (from 0).
std::string OptionsHelp(const OptionTable& table, std::size_t column);

// The man page's OPTIONS section (from ".SH OPTIONS" on) for the table's rows
// that have a paragraph.
std::string ManualOptions(const OptionTable& table);

}  // namespace newsmeter
