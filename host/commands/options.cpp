/*
 * Parses a command's arguments against a table of Option rows, and prints the table as --help text
 * or as roff for the manual. ParseOptions resolves long names, including unique abbreviations when
 * the table allows them, and bundled letters. It records each GivenOption in ParsedArguments and
 * passes it at once to the command's take callback; a status of 0 or more from the callback ends
 * parsing. The command then checks the result with RefuseConflicts, RefuseSecondFolder or
 * FirstOutOfMode. These functions return -1 to go on, else an exit status whose message Fail has
 * already given.
 */
#include "host/commands/options.h"

#include <algorithm>
#include <string_view>

#include "host/messages.h"

namespace newsmeter {
namespace {

// The row of a long option ("--watch"), or with abbreviations the one row it
// begins; nullptr when none or several.
const Option* FindLong(const OptionTable& table, std::string_view word) {
    const Option* prefixOf = nullptr;
    std::size_t prefixes = 0;
    for (const Option& option : table.options) {
        if (option.IsOperand()) continue;
        if (word == option.name) return &option;
        // An exact name wins wherever it stands in the table. A prefix counts only when it is
        // longer than "--". For example, "--ro" finds --rotate when that row alone starts with it;
        // a prefix that two rows share finds nothing.
        if (table.abbreviations && word.size() > 2 && std::string_view(option.name).starts_with(word)) {
            prefixOf = &option;
            ++prefixes;
        }
    }
    return prefixes == 1 ? prefixOf : nullptr;
}

const Option* FindLetter(const OptionTable& table, char letter) {
    for (const Option& option : table.options)
        if (!option.IsOperand() && option.letter == letter) return &option;
    return nullptr;
}

int Unknown(const OptionTable& table, const std::string& word) {
    return Fail(kExitUsage, "unknown option " + word + table.seeHelp);
}

int ValueMissing(const Option& option) {
    // The wording comes from needsText, called when the message is made, else the fixed needs
    // text, else "a value".
    const std::string needs = option.needsText ? option.needsText() : option.needs ? option.needs : "a value";
    return Fail(kExitUsage, std::string(option.name) + " needs " + needs);
}

// A paragraph's lines after the first, each indented to column.
std::string Indented(const char* text, std::size_t column) {
    std::string out;
    for (const char* c = text; *c; ++c) {
        out += *c;
        // No indent follows the final newline, so a help text ending in "\n" adds no trailing
        // blanks.
        if (*c == '\n' && c[1]) out.append(column, ' ');
    }
    return out;
}

// A name as roff prints it: its dashes as minus signs.
std::string RoffName(const char* name) {
    std::string out;
    for (const char* c = name; *c; ++c) out += *c == '-' ? std::string("\\-") : std::string(1, *c);
    return out;
}

}  // namespace

bool ParsedArguments::Has(const std::string& name) const {
    return std::any_of(options.begin(), options.end(), [&](const GivenOption& given) { return name == given.option->name; });
}

int ParseOptions(const OptionTable& table, const std::vector<std::string>& args, ParsedArguments& parsed,
                 const TakeOption& take) {
    bool optionsDone = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!optionsDone && arg == "--") {
            optionsDone = true;
            continue;
        }
        // A lone "-" and every argument after the first "--" are operands; a later "--" is an
        // operand too.
        if (optionsDone || arg.size() < 2 || arg[0] != '-') {
            parsed.operands.push_back(arg);
            continue;
        }
        std::vector<GivenOption> met;
        if (arg[1] == '-') {
            const std::size_t equals = arg.find('=');
            // The name is the part before "=", so "--item=3" gives --item with the value "3".
            // Without "=", the value is the next argument, taken even when it begins with "-".
            const std::string word = arg.substr(0, equals);
            const Option* option = FindLong(table, word);
            if (!option) return Unknown(table, word);
            GivenOption given{option, {}};
            if (!option->TakesValue()) {
                if (equals != std::string::npos)
                    return Fail(kExitUsage, std::string(option->name) + " takes no value" + table.seeHelp);
            } else if (equals != std::string::npos) {
                given.value = arg.substr(equals + 1);
            } else if (i + 1 < args.size()) {
                given.value = args[++i];
            } else {
                return ValueMissing(*option);
            }
            met.push_back(given);
        } else {
            // Letters, one after the other ("-hV"); one that takes a value takes
            // the rest of the word, else the next argument.
            for (std::size_t j = 1; j < arg.size(); ++j) {
                const Option* option = FindLetter(table, arg[j]);
                if (!option) return Unknown(table, std::string("-") + arg[j]);
                GivenOption given{option, {}};
                if (option->TakesValue()) {
                    // Example: "-n5" gives "5", while "-n" alone takes the next argument. Letters
                    // after a letter that takes a value are part of its value, not options.
                    if (j + 1 < arg.size())
                        given.value = arg.substr(j + 1);
                    else if (i + 1 < args.size())
                        given.value = args[++i];
                    else
                        return ValueMissing(*option);
                    met.push_back(given);
                    break;
                }
                met.push_back(given);
            }
        }
        // The options of one word are recorded and taken in order, and take sees each one after it
        // is in parsed.options. A status of 0 or more stops parsing at once, leaving the later
        // options unrecorded.
        for (const GivenOption& given : met) {
            parsed.options.push_back(given);
            if (take)
                if (const int status = take(given); status >= 0) return status;
        }
    }
    return -1;
}

int ParseOptions(const OptionTable& table, int argc, char** argv, ParsedArguments& parsed, const TakeOption& take) {
    // Skips argv[0] and argv[1], the program and the command word; with argc of 2 or less the
    // range is empty rather than past the end.
    const std::vector<std::string> args(argc > 2 ? argv + 2 : argv + argc, argv + argc);
    return ParseOptions(table, args, parsed, take);
}

int RefuseConflicts(const OptionTable& table, const ParsedArguments& parsed) {
    for (const Option& option : table.options) {
        // Conflicts are checked in table order, so the message names the earlier row first; a null
        // entry in conflicts is skipped.
        if (option.IsOperand() || !parsed.Has(option.name)) continue;
        for (const char* other : option.conflicts)
            if (other && parsed.Has(other))
                return Fail(kExitUsage, std::string(option.name) + " and " + other +
                                            " contradict each other: give one of them");
    }
    return -1;
}

const Option* FirstOutOfMode(const ParsedArguments& parsed, unsigned mode) {
    for (const GivenOption& given : parsed.options)
        if (!(given.option->modes & mode)) return given.option;
    return nullptr;
}

int RefuseSecondFolder(const OptionTable& table, const ParsedArguments& parsed, std::size_t most) {
    if (parsed.operands.size() <= most) return -1;
    return Fail(kExitUsage, std::string("only one host folder, please") + table.seeHelp);
}

std::string OptionsHelp(const OptionTable& table, std::size_t column) {
    std::string out;
    for (const Option& option : table.options) {
        if (!option.help) continue;
        std::string label;
        if (option.label) {
            label = option.label;
        } else {
            if (option.letter) label = std::string("-") + option.letter + ", ";
            label += option.name;
            if (option.argument) label += std::string(" ") + option.argument;
        }
        std::string line = "  " + label;
        // Pads the label to column, or by one blank when the label is longer. With column 20, "
        // --item N" (10 characters) gets 10 blanks.
        line.append(line.size() < column ? column - line.size() : 1, ' ');
        out += line + Indented(option.help, column) + "\n";
    }
    return out;
}

std::string ManualOptions(const OptionTable& table) {
    std::string out = ".SH OPTIONS\n";
    for (const Option& option : table.options) {
        if (!option.manual) continue;
        out += ".TP\n";
        if (option.letter)
            out += ".BR " + RoffName((std::string("-") + option.letter).c_str()) + " \", \" " + RoffName(option.name);
        else if (option.argument)
            out += ".BI " + RoffName(option.name) + " \" " + option.argument + "\"";
        else
            out += ".B " + RoffName(option.name);
        out += "\n" + std::string(option.manual);
        if (out.back() != '\n') out += '\n';
    }
    return out;
}

}  // namespace newsmeter
