// What every part of newsmeter shares: its exit statuses and the way it says a
// failure or a note on standard error.
#pragma once

#include <string>

namespace newsmeter {

constexpr int kExitDone = 0;
constexpr int kExitTrouble = 1;  // missing or unusable library, folder or profile
constexpr int kExitUsage = 2;
constexpr int kExitNoFeed = 3;   // a meter's feed could not be had (open: nothing to open)
constexpr int kExitRefused = 4;  // nothing changed: a change refused, a form closed without "Okay"
constexpr int kExitUrgent = 33;  // i3blocks: show the block as urgent

// "newsmeter: <message>" on standard error; the status.
int Fail(int status, const std::string& message);
// "newsmeter: <message>" on standard error.
void Note(const std::string& message);

}  // namespace newsmeter
