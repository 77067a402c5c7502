// newsmeter check [--profile FILE] FOLDER: every problem of every meter's
// set-up (meter_check.h), found in the files without fetching anything.
#pragma once

namespace newsmeter {

// The exit status: 0 every meter is set up right, 1 the folder or profile is
// missing or unusable, 2 wrong arguments, 3 problems were found.
int RunCheckCommand(int argc, char** argv);

}  // namespace newsmeter
