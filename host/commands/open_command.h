// newsmeter open: hands the link of a meter's item to the desktop's opener, for
// a bar's click.
//
//   newsmeter open [--meter NAME] [--item N | --rotate SEC] [--profile FILE]
//                  [--library PATH] FOLDER
//
// The item is the Nth that the meter shows (default the first), or with
// --rotate SEC the one whose turn it is (the one "--watch --rotate SEC" shows).
// Its link is the item's link text (RSS, RDF), else the href of its alternate
// Atom link, else its guid, when that is a web address; only http and https
// addresses are handed on. The opener is xdg-open, or the program that the
// environment variable NEWSMETER_OPENER names; it gets the address as its one
// argument.
#pragma once

namespace newsmeter {

// The exit status: 0 opened, 1 trouble (library, folder or profile; the opener
// could not run or failed), 2 wrong arguments, 3 nothing to open (no such item,
// no link, the feed could not be had).
int RunOpenCommand(int argc, char** argv);

}  // namespace newsmeter
