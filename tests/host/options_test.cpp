// The option layer of newsmeter's commands: how arguments are read against a
// table, the messages written from it, --help's list and the man page's
// OPTIONS, and the subcommands of sites and meters.
#include "host/commands/options.h"

#include <gtest/gtest.h>

#include "host/commands/show_options.h"
#include "host/commands/subcommands.h"

namespace newsmeter {
namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Reached through needsText, so the missing-value message for --format is built by a call, giving
// "--format needs plain or waybar".
std::string Formats() { return "plain or waybar"; }

// --watch and --wait begin alike, for the abbreviations.
const Option kOptions[] = {
    {.name = "FOLDER", .help = "the folder"},
    {.name = "--watch", .help = "keep showing", .conflicts = {"--once"}, .modes = 1},
    {.name = "--wait", .argument = "SEC", .needs = "a number of seconds", .modes = 1},
    {.name = "--once", .modes = 1},
    {.name = "--meter", .argument = "NAME", .needs = "a name", .help = "the meter;\nmay be repeated"},
    {.name = "--format", .argument = "FORMAT", .needsText = Formats},
    {.name = "--help", .letter = 'h', .help = "show this text"},
    {.name = "--version", .letter = 'V'},
};

// Holds what one Parse call saw: its status, the options given in order, the operands, and
// everything written to stderr.
struct Outcome {
    int status = -1;
    std::string given;  // "--meter=a --watch=": each option with its value
    std::vector<std::string> operands;
    std::string message;
};

// The table's suffix " (see t --help)" is appended to refusal messages. The taker always returns
// -1, so it never ends the parse, and a status of -1 means every argument was read.
Outcome Parse(std::vector<std::string> args, bool abbreviations = false) {
    const OptionTable table{kOptions, " (see t --help)", abbreviations};
    ParsedArguments parsed;
    Outcome outcome;
    CaptureStderr();
    outcome.status = ParseOptions(table, args, parsed, [](const GivenOption&) { return -1; });
    outcome.message = GetCapturedStderr();
    // An option without a value shows a trailing "=", so "--watch" appears as "--watch=".
    for (const GivenOption& given : parsed.options)
        outcome.given += (outcome.given.empty() ? "" : " ") + std::string(given.option->name) + "=" + given.value;
    outcome.operands = parsed.operands;
    return outcome;
}

TEST(ParseOptions, BothFormsOfAValueOperandsAnywhereAndTheEndOfOptions) {
    struct Case {
        std::vector<std::string> args;
        std::string given;
        std::vector<std::string> operands;
    };
    // "-hV" bundles two letters. "--" ends the options, and only the first "--" is used up, so a
    // second one becomes an operand. "-" and "" are operands.
    const Case cases[] = {
        {{"--meter", "a", "x"}, "--meter=a", {"x"}},
        {{"x", "--meter=a=b"}, "--meter=a=b", {"x"}},  // the first "=" parts name and value
        {{"--meter="}, "--meter=", {}},
        {{"--meter", "--watch"}, "--meter=--watch", {}},  // a value is taken as it is
        {{"--meter", "a", "--meter", "b"}, "--meter=a --meter=b", {}},  // repeated, in order
        {{"-hV", "x"}, "--help= --version=", {"x"}},
        {{"--", "--watch", "-h"}, "", {"--watch", "-h"}},
        {{"--watch", "--", "--"}, "--watch=", {"--"}},
        {{"-", ""}, "", {"-", ""}},
    };
    for (const Case& c : cases) {
        const Outcome outcome = Parse(c.args);
        EXPECT_EQ(outcome.status, -1) << c.args.front();
        EXPECT_EQ(outcome.given, c.given) << c.args.front();
        EXPECT_EQ(outcome.operands, c.operands) << c.args.front();
        EXPECT_EQ(outcome.message, "") << c.args.front();
    }
}

TEST(ParseOptions, WhatIsRefusedIsSaidFromTheTable) {
    struct Case {
        std::vector<std::string> args;
        bool abbreviations;
        std::string message;
    };
    // Unknown options are named without their "=value", and an unknown letter in a bundle is named
    // alone. "---watch" is no option. "--wat" is unknown without abbreviations. "--wa" is refused
    // because it begins both --watch and --wait. Only the first bad option is reported.
    const Case cases[] = {
        {{"x", "--meter"}, false, "--meter needs a name"},
        {{"--format"}, false, "--format needs plain or waybar"},
        {{"--bogus"}, false, "unknown option --bogus (see t --help)"},
        {{"--bogus=1"}, false, "unknown option --bogus (see t --help)"},
        {{"-x"}, false, "unknown option -x (see t --help)"},
        {{"-hx"}, false, "unknown option -x (see t --help)"},
        {{"---watch"}, false, "unknown option ---watch (see t --help)"},
        {{"--watch=1"}, false, "--watch takes no value (see t --help)"},
        {{"--wat"}, false, "unknown option --wat (see t --help)"},
        {{"--wa"}, true, "unknown option --wa (see t --help)"},  // --watch or --wait
        {{"--"}, true, ""},
        {{"--meter", "a", "--bogus", "--meter"}, false, "unknown option --bogus (see t --help)"},  // the first
    };
    for (const Case& c : cases) {
        const Outcome outcome = Parse(c.args, c.abbreviations);
        // A refusal returns 2 and writes one line, prefixed "newsmeter: " and ended by a newline;
        // a clean parse returns -1 and writes nothing.
        EXPECT_EQ(outcome.status, c.message.empty() ? -1 : 2) << c.args.front();
        EXPECT_EQ(outcome.message, c.message.empty() ? "" : "newsmeter: " + c.message + "\n") << c.args.front();
    }
}

TEST(ParseOptions, AnAbbreviationNamesTheOneOptionItBegins) {
    // "--wat" begins only --watch and "--o" only --once, while "--wai=1" carries its value to
    // --wait. "--me" takes the next word as its value, as the full name would.
    EXPECT_EQ(Parse({"--wat", "--o", "--wai=1"}, true).given, "--watch= --once= --wait=1");
    EXPECT_EQ(Parse({"--me", "a"}, true).given, "--meter=a");
}

TEST(ParseOptions, EachOptionIsTakenAsItIsMetAndTheTakerMayEndTheParse) {
    const OptionTable table{kOptions};
    std::vector<std::string> taken;
    // Returning 0 for --help ends the parse, and ParseOptions returns that 0. So --watch and
    // --help are taken, but --bogus after them is never checked and no message is written.
    const auto take = [&](const GivenOption& given) {
        taken.push_back(given.option->name);
        return std::string_view(given.option->name) == "--help" ? 0 : -1;
    };
    ParsedArguments parsed;
    CaptureStderr();
    EXPECT_EQ(ParseOptions(table, {"--watch", "-h", "--bogus"}, parsed, take), 0);
    EXPECT_EQ(GetCapturedStderr(), "");  // --bogus is never reached
    EXPECT_EQ(taken, (std::vector<std::string>{"--watch", "--help"}));
}

TEST(RefuseConflicts, AnyOrderOfAPairIsRefusedNamingBoth) {
    const OptionTable table{kOptions};
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    // --watch names --once as a conflict, and the pair is refused in either order, even with an
    // operand between. A repeat of one option is not a conflict, and "--watch" read as --meter's
    // value is no option.
    const Case cases[] = {
        {{"--watch", "--once"}, 2},
        {{"--once", "x", "--watch"}, 2},
        {{"--watch", "--watch"}, -1},
        {{"--once", "--meter", "--watch"}, -1},  // a value is no option
    };
    for (const Case& c : cases) {
        ParsedArguments parsed;
        // A null taker is accepted here; the parse must succeed before conflicts are checked.
        ASSERT_EQ(ParseOptions(table, c.args, parsed, nullptr), -1);
        CaptureStderr();
        EXPECT_EQ(RefuseConflicts(table, parsed), c.status) << c.args.front();
        EXPECT_EQ(GetCapturedStderr(),
                  c.status < 0 ? "" : "newsmeter: --watch and --once contradict each other: give one of them\n");
    }
}

TEST(OptionModes, TheFirstOptionThatGoesWithoutTheMode) {
    const OptionTable table{kOptions};
    ParsedArguments parsed;
    ASSERT_EQ(ParseOptions(table, {"--meter", "a", "--once", "--watch"}, parsed, nullptr), -1);
    // --meter's row sets no modes and is never returned for mode 1 or 2. For mode 2 the first
    // option in argument order that lacks it, --once, is returned, not --watch.
    EXPECT_EQ(FirstOutOfMode(parsed, 1), nullptr);
    ASSERT_NE(FirstOutOfMode(parsed, 2), nullptr);
    EXPECT_STREQ(FirstOutOfMode(parsed, 2)->name, "--once");
}

TEST(OptionsHelp, OneRowEachItsLinesAtTheColumn) {
    const Option options[] = {
        {.name = "FOLDER", .help = "the folder"},
        {.name = "--meter", .argument = "NAME", .help = "the meter;\nmay be repeated"},
        {.name = "--atom", .help = "what the feed is", .label = "--atom, --rss"},
        {.name = "--rss"},
        {.name = "--a-long-option", .argument = "VALUE", .help = "long"},
        {.name = "--help", .letter = 'h', .help = "show this text"},
    };
    // With column 16, each name is padded so its help starts there. "  --meter NAME" is 14
    // characters, so two blanks follow. A second help line after "\n" is indented to the column.
    // The label replaces the name for --atom, and --rss, which has no help, gets no row. A name
    // wider than the column gets a single blank. A letter shows as "-h, --help".
    EXPECT_EQ(OptionsHelp(OptionTable{options}, 16),
              "  FOLDER        the folder\n"
              "  --meter NAME  the meter;\n"
              "                may be repeated\n"
              "  --atom, --rss what the feed is\n"
              "  --a-long-option VALUE long\n"  // too wide for the column: a blank after it
              "  -h, --help    show this text\n");
}

TEST(ManualOptions, EachRowWithAParagraphUnderItsName) {
    const Option options[] = {
        {.name = "FOLDER", .help = "the folder", .manual = "not an option"},
        {.name = "--max-length", .argument = "N", .manual = "Cut each line."},
        {.name = "--raw", .manual = "As it is.\n"},
        {.name = "--pango"},
        {.name = "--help", .letter = 'h', .manual = "Show the options.\n"},
    };
    // Each row with a manual paragraph gets ".TP", and hyphens are escaped as "\-". An argument is
    // added by ".BI" as a quoted word after a blank, and a letter by ".BR" with ", " between. A
    // paragraph without a final newline gets one. --pango, which has no paragraph, is left out.
    EXPECT_EQ(ManualOptions(OptionTable{options}),
              ".SH OPTIONS\n"
              ".TP\n.B FOLDER\nnot an option\n"
              ".TP\n.BI \\-\\-max\\-length \" N\"\nCut each line.\n"
              ".TP\n.B \\-\\-raw\nAs it is.\n"
              ".TP\n.BR \\-h \", \" \\-\\-help\nShow the options.\n");
}

// The man page is written from newsmeter's table: an option without a
// paragraph there, or without a line in --help, would be missing from one.
TEST(ShowCommandOptions, EveryOptionIsInHelpAndInTheManPage) {
    // Checks the real table: every row needs help text, and every row but an operand needs a
    // manual paragraph. Empty conflict slots are skipped. Each other conflict must name a row of
    // the same table.
    for (const Option& option : ShowCommandOptions().options) {
        EXPECT_TRUE(option.help) << option.name;
        if (!option.IsOperand()) {
            EXPECT_TRUE(option.manual) << option.name;
        }
        for (const char* other : option.conflicts) {
            if (!other) continue;
            bool known = false;
            for (const Option& row : ShowCommandOptions().options) known = known || std::string_view(row.name) == other;
            EXPECT_TRUE(known) << option.name << " contradicts " << other << ", which is no option";
        }
    }
}

TEST(PickSubcommand, TheRowNamedWithItsCountOfArguments) {
    struct Row {
        Subcommand subcommand;
    };
    // Each subcommand gives a name, its count of arguments and its order text; "add" gives a
    // second text, and the usage uses that one.
    const Row rows[] = {{{"list", 0, "t list [FOLDER]"}}, {{"add", 2, "t add NAME ADDRESS [FOLDER]", "t add NAME ADDRESS [options] [FOLDER]"}}};
    EXPECT_EQ(SubcommandsUsage(std::span<const Row>(rows)),
              "usage: t list [FOLDER]\n       t add NAME ADDRESS [options] [FOLDER]\n");
    struct Case {
        std::vector<std::string> operands;
        int status;
        const char* picked;  // or the message
        std::string folder;
    };
    // A subcommand takes exactly its count of arguments, plus at most one word as a folder. A
    // wrong count names the short order and "newsmeter t --help". An unknown name such as "lis",
    // or no operands at all, writes the given usage text.
    const Case cases[] = {
        {{"list"}, -1, "list", ""},
        {{"list", "f"}, -1, "list", "f"},
        {{"add", "n", "a"}, -1, "add", ""},
        {{"add", "n", "a", "f"}, -1, "add", "f"},
        {{"add", "n"}, 2, "newsmeter: wrong number of arguments: the order is t add NAME ADDRESS [FOLDER] (see newsmeter t --help)\n", ""},
        {{"list", "f", "g"}, 2, "newsmeter: wrong number of arguments: the order is t list [FOLDER] (see newsmeter t --help)\n", ""},
        {{"lis"}, 2, "USAGE", ""},
        {{}, 2, "USAGE", ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> operands = c.operands;
        const Row* picked = nullptr;
        CaptureStderr();
        const int status = PickSubcommand(std::span<const Row>(rows), "t", "USAGE", operands, picked);
        const std::string message = GetCapturedStderr();
        EXPECT_EQ(status, c.status);
        if (status < 0) {
            ASSERT_NE(picked, nullptr);
            EXPECT_STREQ(picked->subcommand.name, c.picked);
            // The folder is the word after the subcommand's arguments, or empty when none is
            // given.
            EXPECT_EQ(FolderAfter(picked->subcommand, operands), c.folder);
            EXPECT_EQ(message, "");
        } else {
            EXPECT_EQ(message, c.picked);
        }
    }
}

}  // namespace
}  // namespace newsmeter
