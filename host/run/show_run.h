// A run that shows the meters of a session: once (the default) or watching.
#pragma once

#include "host/bars/show_options.h"
#include "host/plugin/session.h"
#include "host/run/new_item_alerts.h"

namespace newsmeter {

struct RunOptions {
    bool watch = false;
    double intervalSeconds = 1.0;  // between two rounds of --watch
    ShowOptions show;
    AlertOptions alerts;  // --notify, --on-new (with --watch)
};

// Loads the plug-in, opens the meters and shows them; the exit status.
int ShowMeters(const RunOptions& options, const Session& session);

// Ends a one-shot run once its output is out, without handing back what the
// plug-in holds piece by piece (a sanitizer build ends normally instead, so
// that its leak check runs).
void EndAtOnce(int status);

}  // namespace newsmeter
