// newsmeter meters add METER SITE [options] FOLDER: a new meter in the host
// profile without a file editor. The feed is looked at once through the plug-in
// (unless --atom or --rss says what it is), so that an Atom feed gets the
// Freestyle settings it needs.
#pragma once

namespace newsmeter {

// The exit status: 0 added, 1 a file, folder or the plug-in missing or
// unusable, 2 wrong arguments, 4 refused (the meter exists, the site is not in
// the list), nothing changed.
int RunMetersCommand(int argc, char** argv);

}  // namespace newsmeter
