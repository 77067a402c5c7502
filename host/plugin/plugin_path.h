// Where newsmeter finds the plug-in when --library does not say.
#pragma once

#include <string>
#include <vector>

namespace newsmeter {

// The folder of the running program; empty when it cannot be told.
std::string ProgramFolder(const char* argv0);

// The places tried in turn: beside the program (as in a build folder), and the
// installed plug-in relative to the program's folder (../lib/vardel/ from bin/).
// Nothing relative to the current folder: a folder a user happens to be in
// decides nothing about the code newsmeter runs.
std::vector<std::string> PluginCandidates(const std::string& programFolder);

// The plug-in to load, absolute: the one asked for (--library), else the first
// candidate that is a file. Empty when there is none; why then names what was
// looked for and every place it was looked for in.
std::string LocatePlugin(const std::string& asked, const char* argv0, std::string& why);

}  // namespace newsmeter
