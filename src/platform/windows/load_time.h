// The time limit of the components' loads on Windows (ComponentFactory::
// LimitLoadTime). The system's components take as long as a server likes: a
// synchronous LOAD or SEND follows redirects without end, reads a body sent a
// byte a second, parses what it was sent however long that takes, and offers
// no time-out to set and nothing to stop it from outside. So a call that may
// take that long runs on a thread of its own while the caller waits for it, at
// most until the limit runs out; then the caller goes on as if the server had
// gone silent, and the call runs on, unwatched, to its end.
//
// What such a call uses it must own (its captures), since it may outlive the
// caller's objects; it must never touch the plug-in's own state. A call on an
// address whose earlier call still runs unwatched fails at once, so a server
// that holds one of them costs one thread, not one more at every cycle.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vardel::platform::windows_layer {

// From now on every bounded call ends within this many milliseconds from now,
// all together; 0 lifts the limit.
void LimitLoadTime(std::uint32_t milliseconds);
// The limit in force (0: none), and whether it has run out.
std::uint32_t LoadTimeLimitMs();
bool LoadTimeIsUp();
// The GetTickCount64 reading at which the limit runs out; 0 without one.
std::uint64_t LoadDeadlineTick();

enum class BoundedEnd {
    Finished,      // the call ended within the limit (or no limit was in force)
    TimeRanOut,    // the limit ran out first (or had already): the call runs on unwatched
    AddressBusy,   // an earlier call on the address still runs unwatched: not made
};

// Runs call within the limit in force: on the calling thread when there is none,
// as the components always ran; otherwise on a thread of its own with COM set up,
// while the caller waits and handles the messages sent to its windows. address
// (a URL or a path; empty for none) names what the call fetches or reads.
// graceMs: for a call that ends itself at the limit (the layer's own transfer),
// how much longer the caller waits for it to do so, so that its address is free
// again for the next call once this one has returned.
BoundedEnd RunWithinLoadTime(std::function<void()> call, const std::wstring& address, std::uint32_t graceMs = 0);

}  // namespace vardel::platform::windows_layer
