// --watch: the meters shown again whenever what is shown changes, until a stop.
//
// On Linux the plug-in has a thread of its own (plugin_worker.h) and the
// display thread sleeps until the next thing that can change what it shows
// (watch_events.h): a meter's due time (watch_schedule.h), a turn of --rotate, a
// signal, an edit of the profile or the site list (a new start of the plug-in),
// the network coming back while a site failed, a resume, or its reader or parent
// going. On Windows it runs in the simpler form: one thread, asking the meters
// that are due and sleeping until the next is, ended by the console's signals.
#pragma once

#include "host/plugin/session.h"
#include "host/run/show_run.h"

namespace newsmeter {

// Runs until a stop; the exit status (0 after a stop).
int Watch(const RunOptions& options, const Session& session);

}  // namespace newsmeter
