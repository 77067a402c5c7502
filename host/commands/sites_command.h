// newsmeter's command for the plug-in's site list (FOLDER/plugins/Vardel/Vardel2.ini):
//
//   newsmeter sites list FOLDER
//   newsmeter sites add NAME ADDRESS FOLDER
//   newsmeter sites remove NAME FOLDER
//   newsmeter sites rename OLD NEW FOLDER
//   newsmeter sites import FILE FOLDER      (OPML, as feed readers export it)
//   newsmeter sites export FOLDER           (OPML 2.0 on standard output)
//
// Each change is one replacement of the whole file, under the lock the plug-in
// takes for its own changes of the file, so a plug-in stamping a download at the
// same time keeps its stamp and a reader sees the old list or the new one.
#pragma once

namespace newsmeter {

// The exit status: 0 done, 1 a file or folder cannot be read or written, 2 wrong
// arguments, 4 refused (no such site, or a name that cannot be a site's), nothing
// changed.
int RunSitesCommand(int argc, char** argv);

}  // namespace newsmeter
