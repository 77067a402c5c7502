/*
 * Scans plug-in text so that a meter made only of host codes and blanks counts as showing nothing.
 */
#include "host/meters/meter_text.h"

namespace newsmeter {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

bool IsHostCode(std::string_view text, std::size_t i) {
    return text[i] == '%' && i + 1 < text.size() && (text[i + 1] == 'b' || text[i + 1] == 'l');
}

bool HasText(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (IsHostCode(text, i)) {
            // Skips the code's letter too, so "%b %l" has no text.
            ++i;
        } else if (!IsBlank(text[i])) {
            return true;
        }
    }
    return false;
}

}  // namespace newsmeter
