// How --watch waits and ends.
//
// --watch sleeps until the next round or a signal: SIGUSR1 asks for a round at
// once, SIGINT and SIGTERM for the end, and so does the end of its reader: a bar
// that ends (or is restarted) closes the pipe newsmeter writes to, and may leave
// it to another parent. The wait notices either within a second, also when
// nothing is to be printed for hours. The handlers note the signal and wake the
// wait (a byte into a pipe the wait polls), so a signal that comes during a
// plug-in call is seen as soon as the call returns. A stop gives the plug-in
// call under way, and the shutdown after it, kStopGraceSeconds; past that the
// process ends at once (the plug-in replaces its files whole, so none is left
// torn).
#pragma once

#include <string>

namespace newsmeter {

// Catches the signals a watching run answers; false, with error saying why,
// when it cannot.
bool CatchSignals(std::string& error);

// True once a stop was asked for (a signal, the reader gone).
bool StopAsked();

// After a stop, what is left to do gets the grace a call under way gets.
void LimitStopTime();

// Waits for the deadline, a round asked for or a stop.
void WaitForNextRound(double seconds);

// Marks the time spent inside the plug-in, for the grace a stop gives it. Not
// Allowed once a stop was asked for: the call is not to be made then. (Marked
// first and asked second, a stop is either seen here or finds the mark.)
class PluginCall {
public:
    PluginCall();
    ~PluginCall();
    PluginCall(const PluginCall&) = delete;
    PluginCall& operator=(const PluginCall&) = delete;
    bool Allowed() const { return !StopAsked(); }
};

}  // namespace newsmeter
