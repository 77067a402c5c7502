// newsmeter [--once | --watch] [options] FOLDER: shows the news meters of a
// host profile through the plug-in, once or whenever they change.
#pragma once

namespace newsmeter {

// The exit status (see the usage text).
int RunShowCommand(int argc, char** argv);

}  // namespace newsmeter
