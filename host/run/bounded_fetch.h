// A one-shot run waits for its sites a bounded time (--wait): a bar that runs
// newsmeter now and then (i3blocks, conky, tmux, polybar) never freezes while a
// site hangs.
//
// Before the plug-in is asked, the http and https addresses it would download
// now (in disk-copy mode only those whose download stamp has passed) are
// fetched ahead, each holding its address's lock across the user's runs, and
// each answer that comes in time is kept for the plug-in's own request. An
// address that has not answered when the wait is over goes on in a process of
// its own, detached from the run, which keeps the address's lock until its
// answer is stored in the HTTP cache (a failure goes into the fetch record), so
// that the next run shows it; an address another run is fetching already is not
// fetched again. Meanwhile the run shows the stored answer, marked as updating
// (stale), or, with none, the meter as updating (in error) without asking the
// plug-in for it.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "host/plugin/session.h"
#include "host/plugin/text_codec.h"

namespace newsmeter {

// The variable that sets the wait (3 s by default, RunOptions) for every run
// of the user; --wait sets it for one run.
inline constexpr char kWaitVariable[] = "NEWSMETER_WAIT";

struct WaitedFetches {
    // By SiteKey: the sites whose fetch goes on without this run.
    std::set<std::string> pending;
    // Of those, the sites without a stored answer: their meters are not asked.
    std::set<std::string> unanswered;
    std::int64_t since = 0;  // seconds since 1970 when the run began to wait
};

// Fetches what the session's meters would download now, for at most
// waitSeconds, as said above.
WaitedFetches FetchWithin(const Session& session, const TextCodec& codec, double waitSeconds);

}  // namespace newsmeter
