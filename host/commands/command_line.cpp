#include "host/commands/command_line.h"

#include <cstdlib>

namespace newsmeter {

bool ParseSeconds(const std::string& text, double& seconds) {
    char* end = nullptr;
    seconds = std::strtod(text.c_str(), &end);
    return end != text.c_str() && !*end && seconds > 0 && seconds <= 86400;
}

}  // namespace newsmeter
