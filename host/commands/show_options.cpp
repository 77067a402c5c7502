#include "host/commands/show_options.h"

#include "host/bars/bar_format.h"

namespace newsmeter {
namespace {

// newsmeter's own options, in the order --help and the man page give them.
const Option kShowOptions[] = {
    {.name = "FOLDER",
     .help = "the host folder; the plug-in reads its site list from\n"
             "FOLDER/plugins/Vardel/Vardel2.ini. newsmeter works inside\n"
             "FOLDER, so relative feed addresses resolve against it.\n"
             "Without FOLDER, every command takes\n"
             "$XDG_CONFIG_HOME/newsmeter, else ~/.config/newsmeter\n"
             "(made by add, sites add and sites import)",
    },
    {.name = "--once",
     .help = "show every meter's text once and exit (the default;\n"
             "not with --watch, --notify or --on-new)",
     .conflicts = {"--watch", "--notify", "--on-new"},
     .manual = "Show every meter's text once and exit (the default). Given with \\-\\-watch,\n"
               "\\-\\-notify or \\-\\-on\\-new, which are for a watching run, it is\n"
               "refused with status 2, as are \\-\\-raw with \\-\\-separator, \\-\\-break or\n"
               "\\-\\-pango, and open's \\-\\-item with \\-\\-rotate.\n"},
    {.name = "--watch",
     .help = "keep showing the meters; show the texts again when one\n"
             "changes. It sleeps until a meter is due (its\n"
             "Refreshrate), a turn of --rotate, an edit of the\n"
             "profile or site list (taken as a new start would) or\n"
             "the network back after a failure. SIGUSR1 starts a\n"
             "round at once, SIGHUP starts newsmeter anew; SIGINT\n"
             "and SIGTERM end it (status 0, also while its reader\n"
             "reads nothing), and so does the end of its reader\n"
             "(standard output closed, the parent gone)",
     .manual = "Keep showing the meters, and show the texts again when one changes. newsmeter\n"
               "sleeps until a meter's hold (its Refreshrate) runs out, a turn of \\-\\-rotate,\n"
               "a signal, an edit of the profile or site list, or a change of the network; a\n"
               "site that hangs never freezes the output (a meter waiting more than 3 s shows\n"
               "as updating).\n"
               ".B SIGUSR1\n"
               "starts a new round at once;\n"
               ".B SIGHUP\n"
               "starts newsmeter anew in the same process, as an edit does;\n"
               ".B SIGINT\n"
               "and\n"
               ".B SIGTERM\n"
               "end newsmeter with status 0 within 2 s, also while its output waits for a\n"
               "reader that reads nothing, and so does the end of its reader: within 2 s\n"
               "after its standard output is closed or its parent is gone.\n"},
    {.name = "--interval",
     .argument = "SEC",
     .needs = "a number of seconds",
     .help = "the least time between two rounds of --watch, 0.1 to\n"
             "86400 (default 1); not a period: each meter is asked\n"
             "when its hold runs out",
     .manual = "The least time between the starts of two rounds of \\-\\-watch, from 0.1 to 86400\n"
               "(default 1), not a period: the meter's Refreshrate (minutes) decides when it is asked again.\n"},
    {.name = "--wait",
     .argument = "SEC",
     .needs = "a number of seconds",
     .help = "how long a run without --watch waits for its sites,\n"
             "0.1 to 86400 (default 3, or $NEWSMETER_WAIT): a site\n"
             "that takes longer is fetched on in the background\n"
             "for the next run, and its meter shows as updating\n"
             "(its stored text as stale; without one, in error)",
     .manual = "How long a run without \\-\\-watch waits for its sites, from 0.1 to 86400\n"
               "(default 3, or\n"
               ".B NEWSMETER_WAIT\n"
               "from the environment; Linux). What the plug-in would download is fetched\n"
               "first, each address under a lock shared by the user's runs; an address that\n"
               "has not answered by then is fetched on by a detached process, which no other\n"
               "run doubles, and the next run shows its answer. Meanwhile the meter shows its\n"
               "stored text as stale (\"updating since 10:02\"), or, with none, in error, so a\n"
               "bar that runs newsmeter now and then never freezes while a site hangs.\n"},
    {.name = "--notify",
     .help = "with --watch: a desktop notification for each new item\n"
             "(its meter, its title; a click opens the story), one\n"
             "for more than five of a meter at once; what was there\n"
             "at the first round, or before a restart, is not new",
     .manual = "With \\-\\-watch: a desktop notification for each new item of a meter, through\n"
               "the freedesktop notification interface on the session bus (GLib's D-Bus,\n"
               "loaded only for this): the meter as the summary (with the site for a merged\n"
               "meter), the title as the body, and a click (where the server offers actions)\n"
               "opens the story as\n"
               ".B open\n"
               "does. More than five new items of a meter in one round are one notification\n"
               "that says how many. An item is known by its guid or Atom id, else its link,\n"
               "else its title, so a changed title or date makes no new item; what was there\n"
               "when a meter was first seen, or before a restart, is not new; two runs that\n"
               "watch one meter announce each item once. New items are\n"
               "those of the meter's sites that pass its filters and maximum age, whatever part\n"
               "of them its line range shows (the first 100 of each site count). Without a\n"
               "notification server (or a session bus) newsmeter says so once and shows its\n"
               "meters as ever.\n"},
    {.name = "--on-new",
     .argument = "PROGRAM",
     .needs = "a program",
     .help = "with --watch: PROGRAM (and its own arguments, split\n"
             "as a shell would but run without one) for each new\n"
             "item, with \"--\" and its title and link as the last\n"
             "arguments, and the meter's name, title and link in\n"
             "NEWSMETER_METER, NEWSMETER_TITLE, NEWSMETER_LINK;\n"
             "detached, at most 4 at once (100 more wait)",
     .manual = "With \\-\\-watch: PROGRAM for each new item, with\n"
               ".B \\-\\-\n"
               "and then the item's title and link as its last three arguments (a title that\n"
               "starts with \\- is never taken as an option), and the meter's name, the title\n"
               "and the link in\n"
               ".BR NEWSMETER_METER ,\n"
               ".B NEWSMETER_TITLE\n"
               "and\n"
               ".BR NEWSMETER_LINK .\n"
               "PROGRAM may hold arguments of its own; it runs without a shell, detached, with\n"
               "no descriptor of newsmeter's but its standard streams on /dev/null, and what it\n"
               "does (or that it fails) changes neither the output nor the status. At most 4\n"
               "run at once; at most 100 more wait, and the runs beyond them are dropped with a\n"
               "warning.\n"},
    {.name = "--rotate",
     .argument = "SEC",
     .needs = "a number of seconds",
     .help = "a meter of several items shows one at a time, each for\n"
             "SEC seconds (0.1 to 86400), in turn (by the clock;\n"
             "next and previous step them)",
     .manual = "A meter of several items shows one at a time, each for SEC seconds (0.1 to\n"
               "86400), in turn, in every format. The turns follow the clock, so one-shot runs show them in turn\n"
               "too;\n"
               ".B next\n"
               "and\n"
               ".B previous\n"
               "move them.\n"},
    {.name = "--max-length",
     .argument = "N",
     .needs = "a number of columns",
     .help = "cut each meter's line to N display columns, 1 to 100000\n"
             "(\"\xE2\x80\xA6""\" included; wide characters two, accents none)",
     .manual = "Cut each meter's line to N display columns (1 to 100000), the last of them an ellipsis: East\n"
               "Asian wide characters and emoji take two columns, combining accents none, and\n"
               "a cut falls between whole characters as they show (a letter with its accents,\n"
               "a flag).\n"},
    {.name = "--scroll",
     .argument = "COLUMNS",
     .needs = "a number of columns",
     .help = "a marquee: a window of exactly COLUMNS display columns\n"
             "(1 to 1000) that moves across each meter's items, a\n"
             "column every 0.25 s, resting 2 s at each item's start;\n"
             "open opens the item at its start, next and previous\n"
             "move it (not with --rotate or --max-length)",
     .conflicts = {"--rotate", "--max-length"},
     .manual = "A marquee: each meter shows a window exactly COLUMNS display columns wide (1 to\n"
               "1000) that moves across its items, one after the other and round again, a\n"
               "column every quarter second, and rests two seconds at each item's start. A wide\n"
               "character that would stand across an edge of the window shows as a blank; when\n"
               "every item fits, they stay in place, padded with blanks. In every format; the\n"
               "item at the window's start is the one on screen for\n"
               ".BR open ,\n"
               "and\n"
               ".B next\n"
               "and\n"
               ".B previous\n"
               "move the window to the next or previous item's start. Not with \\-\\-rotate,\n"
               "\\-\\-max\\-length or \\-\\-raw.\n"},
    {.name = "--format",
     .argument = "FORMAT",
     .needsText = FormatNames,
     .help = "plain (the default): the texts as they are;\n"
             "waybar: a JSON object per meter and round (text,\n"
             "tooltip, class ok/stale/error, alt = the meter's name;\n"
             "for a meter of unread items alt = the unread count\n"
             "and class unread besides while there are some);\n"
             "i3blocks: per meter full text, short text and, when\n"
             "stale or in error, a colour, one per line (with\n"
             "--watch, for a persistent block with format=json: an\n"
             "i3bar JSON object with full_text, short_text, color,\n"
             "urgent, and clicks read on standard input); i3bar:\n"
             "the i3bar protocol for status_command, a block per\n"
             "meter (instance = its name), the bar's clicks read\n"
             "on standard input (1 open, 2 read, 4 previous, 5 next);\n"
             "polybar: a line per meter, in colour when\n"
             "stale or in error, and nothing on standard error;\n"
             "tmux: a line per meter for #(...), # shown as\n"
             "\xEF\xBC\x83"" (U+FF03), in #[fg=...] when stale or in\n"
             "error; conky: the lines for ${execpi ...}, $ doubled,\n"
             "in ${color ...} when stale or in error; lemonbar: a\n"
             "line per meter for ... | lemonbar | sh, in click\n"
             "areas (1 open, 2 read, 4 previous, 5 next) whose\n"
             "commands lemonbar prints, % doubled, in %{F#...}\n"
             "when stale or in error.\n"
             "The bar formats print one line or block per meter, in\n"
             "UTF-8; a bar module shows one: use --meter NAME. A\n"
             "meter of unread items has its unread count before\n"
             "its text, \"(3) \", in the formats but waybar",
     .manual = ".B plain\n"
               "(the default) prints the texts;\n"
               ".B waybar\n"
               "prints one JSON object per meter and round with\n"
               ".BR text ,\n"
               ".BR tooltip ,\n"
               ".B class\n"
               ".RB ( ok \", \" stale \", \" error )\n"
               "and\n"
               ".B alt\n"
               "(the meter's name; for a meter of unread items the unread count, and the class\n"
               ".B unread\n"
               "besides while there are some);\n"
               ".B i3blocks\n"
               "prints per meter the full text, a short text and, for a stale meter or one in\n"
               "error, a colour, one per line; with \\-\\-watch (a persistent block with\n"
               ".BR format=json )\n"
               "an i3bar JSON object per meter and round with\n"
               ".BR full_text ,\n"
               ".BR short_text ,\n"
               ".B color\n"
               "and\n"
               ".BR urgent ,\n"
               "and the clicks i3blocks writes to the block's standard input run\n"
               ".B open\n"
               "(button 1),\n"
               ".B previous\n"
               "(4) and\n"
               ".B next\n"
               "(5);\n"
               ".B i3bar\n"
               "writes the i3bar protocol for i3's or sway's status_command: a header that asks\n"
               "for click events, then an endless array with a status line per round, a block\n"
               "per meter named newsmeter with the meter as its instance, in colour and urgent\n"
               "as above; it reads the bar's click events on standard input, and runs\n"
               ".BR open ,\n"
               ".B previous\n"
               "and\n"
               ".B next\n"
               "on the clicked meter as i3blocks' do;\n"
               ".B polybar\n"
               "prints a line per meter, in colour tags when it is stale or in error, and\n"
               "nothing on standard error;\n"
               ".B tmux\n"
               "prints a line per meter for #(...), every # shown as \\[uFF03] (the fullwidth\n"
               "number sign: tmux has no escape of # that is safe), in #[fg=...] when it is\n"
               "stale or in error;\n"
               ".B conky\n"
               "prints the meter's lines for ${execpi ...}, every $ doubled, in ${color ...}\n"
               "when it is stale or in error;\n"
               ".B lemonbar\n"
               "prints a line per meter for ... | lemonbar | sh, in click areas whose commands\n"
               "(button 1 newsmeter open, 2 read, 4 previous, 5 next, naming the meter, profile,\n"
               "plug-in and folder) lemonbar prints for the shell, in %{F#...} when it is stale\n"
               "or in error, every % doubled and without zero-width characters. The bar formats are UTF-8 and print one line\n"
               "(or block) per meter; a bar module shows one meter, chosen with \\-\\-meter. A\n"
               "meter of unread items has its unread count before its text, \"(3) \", in every\n"
               "format but waybar.\n"},
    {.name = "--pango",
     .help = "in the waybar, i3blocks and i3bar formats, escape the\n"
             "texts for Pango markup (& < > \" ')",
     .manual = "In the waybar, i3blocks and i3bar formats, escape & < > \" ' for Pango markup.\n"},
    {.name = "--profile",
     .argument = "FILE",
     .needs = "a file",
     .help = "the host profile (default FOLDER/newsmeter.ini): one\n"
             "section per meter, all sections but [DLF] and\n"
             "[newsmeter], or those that \"meters=a,b\" of section\n"
             "[newsmeter] lists, in order",
     .manual = "The host profile (default\n"
               ".IR FOLDER/newsmeter.ini ).\n"},
    {.name = "--meter",
     .argument = "NAME",
     .needs = "a name",
     .help = "show only this meter (may be repeated)",
     .manual = "Show only this meter; may be repeated.\n"},
    {.name = "--library",
     .argument = "PATH",
     .needs = "a path",
     .help = "the plug-in (default: Vardel2.so next to newsmeter, else\n"
             "../lib/vardel/Vardel2.so from newsmeter's folder)",
     .manual = "The plug-in. Without it newsmeter tries\n"
               ".B Vardel2.so\n"
               "next to itself, then\n"
               ".B ../lib/vardel/Vardel2.so\n"
               "from its own folder; when neither is there, the message names both places.\n"
               "The plug-in opens its HTTP module\n"
               ".RB ( Vardel2\\-http.so )\n"
               "and its form module\n"
               ".RB ( Vardel2\\-tty.so )\n"
               "from its own folder only; a missing one is named with that place (a fetch of\n"
               "an http or https address fails, configure and options show no form).\n"},
    {.name = "--raw",
     .help = "print the texts exactly as the plug-in returns them\n"
             "(its code page, with its codes %b and %l); plain only,\n"
             "not with --separator, --break, --pango, --rotate or\n"
             "--max-length",
     .conflicts = {"--separator", "--break", "--pango", "--scroll"},
     .manual = "Print the texts exactly as the plug-in returns them, in its code page, with the\n"
               "codes %b and %l (plain format only).\n"},
    {.name = "--separator",
     .argument = "TEXT",
     .needs = "a text",
     .help = "what %l becomes (default \" \xE2\x80\x94"" \")",
     .manual = "What %l becomes (default \" \\(em \").\n"},
    {.name = "--break",
     .argument = "TEXT",
     .needs = "a text",
     .help = "what %b becomes (default a line break; in the bar\n"
             "formats the separator, as a meter is one line there)",
     .manual = "What %b becomes (default a line break; in the bar formats the separator).\n"},
    {.name = "--verbose",
     .help = "the plug-in's own lines on standard error as well\n"
             "(\"Vardel2: ...\": its raw report of a failure, which\n"
             "newsmeter otherwise says in its own words only)",
     .manual = "Show the plug-in's own lines on standard error too (\"Vardel2: f2\\-\\-> Nr: ...\"):\n"
               "its raw report of a failure, which newsmeter otherwise says in its own words\n"
               "only.\n"},
    {.name = "--help",
     .letter = 'h',
     .help = "show this text",
     .manual = "Show the options.\n"},
    {.name = "--version",
     .letter = 'V',
     .help = "show newsmeter's version",
     .manual = "Show the version.\n"},
};

}  // namespace

const OptionTable& ShowCommandOptions() {
    static const OptionTable table{kShowOptions, " (see --help)", true};
    return table;
}

}  // namespace newsmeter
