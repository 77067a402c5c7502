#include "host/commands/command_line.h"

#include <cstdlib>

namespace newsmeter {

bool ParseSeconds(const std::string& text, double& seconds) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // Not-a-number fails both comparisons.
    if (end == text.c_str() || *end || !(value >= kMinSeconds && value <= kMaxSeconds)) return false;
    seconds = value;
    return true;
}

std::string SecondsWanted(const std::string& option, const std::string& given) {
    return option + " needs a number of seconds from 0.1 to 86400, not \"" + given + "\"";
}

}  // namespace newsmeter
