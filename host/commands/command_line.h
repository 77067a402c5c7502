// What the commands share in reading their arguments.
#pragma once

#include <string>

namespace newsmeter {

// The seconds an option may give (--interval, --rotate): from a tenth of a
// second, below which a round or a turn would come faster than anything can be
// shown, to a day.
inline constexpr double kMinSeconds = 0.1;
inline constexpr double kMaxSeconds = 86400;

// A number of seconds from kMinSeconds to kMaxSeconds ("0.5" and "60" alike).
bool ParseSeconds(const std::string& text, double& seconds);

// "--rotate needs a number of seconds from 0.1 to 86400, not \"x\"".
std::string SecondsWanted(const std::string& option, const std::string& given);

}  // namespace newsmeter
