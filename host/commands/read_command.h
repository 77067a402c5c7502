// newsmeter read and newsmeter unread: mark a meter's items read or unread, for
// a bar's middle click and for a meter that shows only unread items.
//
//   newsmeter read|unread [--meter NAME] [--item N | --all] [options] FOLDER
//
// Without --item or --all, the item on screen (what the last run on the folder
// showed of the meter, as open takes it); the marks go into the user's record
// of read items (state/read_state.h), and the --watch runs that show the meter
// are woken for a round at once.
#pragma once

namespace newsmeter {

// The exit status: 0 marked; 1 library, folder or profile missing, or the marks
// cannot be kept; 2 wrong arguments; 3 nothing to mark (no such item, no news,
// the headline shown is gone from the feed).
int RunReadCommand(int argc, char** argv);

}  // namespace newsmeter
