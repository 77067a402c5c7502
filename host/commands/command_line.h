// What the commands share in reading their arguments.
#pragma once

#include <string>

namespace newsmeter {

// A number of seconds above 0 and at most a day ("0.5" and "60" alike).
bool ParseSeconds(const std::string& text, double& seconds);

}  // namespace newsmeter
