// newsmeter open: hands the link of a meter's item to the desktop's opener, for
// a bar's click.
//
//   newsmeter open [--meter NAME] [--item N] [--rotate SEC] [--profile FILE]
//                  [--library PATH] FOLDER
//
// The item is the Nth that the meter shows, else the one on screen: the item
// the last run on the folder showed of the meter (state/shown_record.h; the
// first when that run showed the whole meter, the clock's item of --rotate SEC
// when no run noted anything). Its link is the item's link text (RSS, RDF),
// else the href of its alternate Atom link, else its guid, when that is a web
// address; only http and https addresses are handed on, any other is named.
// The opener (commands/opener.h) is started detached.
#pragma once

namespace newsmeter {

// The exit status: 0 opener started, 1 trouble (library, folder or profile; the
// opener could not be started), 2 wrong arguments, 3 nothing to open (no such
// item, no web address, the feed could not be had, the headline shown is gone).
int RunOpenCommand(int argc, char** argv);

}  // namespace newsmeter
