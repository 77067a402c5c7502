// A run that shows the meters of a session: once (the default) or watching.
#pragma once

#include <string>
#include <vector>

#include "host/bars/show_options.h"
#include "host/plugin/session.h"
#include "host/run/new_item_alerts.h"
#include "host/state/shown_record.h"

namespace newsmeter {

struct RunOptions {
    bool watch = false;
    double intervalSeconds = 1.0;  // the least time between the starts of two rounds of --watch
    // How long a one-shot run waits for its sites (--wait, NEWSMETER_WAIT; Linux).
    double waitSeconds = 3.0;
    ShowOptions show;
    AlertOptions alerts;  // --notify, --on-new (with --watch)
    // The command line as given, for a new start of --watch after an edit of
    // the profile or the site list, and what the session was made of, to check
    // the edited files first.
    std::vector<std::string> arguments;
    std::string startFolder;  // where it was started (a run works inside the host folder)
    SessionRequest request;
    std::string program;  // argv[0]
};

// Loads the plug-in, opens the meters and shows them; the exit status.
int ShowMeters(const RunOptions& options, const Session& session);

// A run that could not be set up (status, why): a bar format shows why in its
// error look (standard error says it too, unless the format keeps quiet); the
// exit status is the format's for a meter in error when run once (a bar hides
// or blanks a command that fails), else status.
int ShowSetupError(const RunOptions& options, const std::string& why, int status);

// Ends a one-shot run once its output is out, without handing back what the
// plug-in holds piece by piece (a sanitizer build ends normally instead, so
// that its leak check runs).
void EndAtOnce(int status);

// Writes the text whole to standard output; false when it could not go out (its
// reader is gone).
bool Print(const std::string& out);

// Notes what a round showed in the shown record (a watching run with its
// process); a record that cannot be kept is said once, on standard error,
// unless the format keeps quiet.
void NoteShown(ShownRecord& shownRecord, const std::vector<ShownItem>& shown, bool watching,
               const ShowOptions& options);

#if !defined(_WIN32)
// Standard error leads nowhere from now on (a quiet format, once it runs:
// polybar would show it in place of the news).
void SilenceStandardError();
#endif

}  // namespace newsmeter
