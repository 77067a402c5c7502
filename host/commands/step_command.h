// newsmeter next and newsmeter previous: the next or previous headline of a
// meter shown one item at a time (--rotate), for a bar's scroll or click.
//
//   newsmeter next|previous [--meter NAME] [--profile FILE] FOLDER
//
// From the item on screen (what the last run on the folder showed of the
// meter), the next or previous one takes its turn now, for a whole turn, and
// the items go on from there: every run that shows the meter (one-shot runs,
// --watch, open) takes the anchor this notes (state/shown_record.h), and the
// --watch runs that show it are woken for a round at once.
#pragma once

namespace newsmeter {

// The exit status: 0 stepped, 1 folder or profile missing or the step cannot
// be kept, 2 wrong arguments, 3 nothing to step (the meter was not shown yet,
// or shown whole).
int RunStepCommand(int argc, char** argv);

}  // namespace newsmeter
