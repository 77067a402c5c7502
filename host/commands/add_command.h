// newsmeter add ADDRESS [METER] [FOLDER]: from a web address to a headline in
// one step. The feed (or the feed a web page names, as sites add finds it)
// becomes a site named after the feed's own title, and a meter of its newest
// headline is added as meters add adds one; the headline is shown.
#pragma once

namespace newsmeter {

// The exit status: 0 added and shown; 1 a file, folder or the plug-in missing
// or unusable; 2 wrong arguments; 3 added, but the feed could not be had; 4
// refused (a web page that names no feed, a meter name taken or not fit),
// nothing changed.
int RunAddCommand(int argc, char** argv);

}  // namespace newsmeter
