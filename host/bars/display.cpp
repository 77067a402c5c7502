#include "host/bars/display.h"

namespace newsmeter {

DisplayOptions DisplayOptionsForLocale() {
    DisplayOptions options;
    options.codec = TextCodec::OfLocale();
    options.separator = options.codec.Utf8ToOutput(options.separator);
    return options;
}

std::string ForDisplay(std::string_view text, const DisplayOptions& options) {
    if (options.raw) return std::string(text);
    // The output's code set is a superset of ASCII in which "%" never belongs to
    // another character, so the codes survive the conversion.
    const std::string converted = options.codec.PluginToOutput(text);
    std::string shown;
    shown.reserve(converted.size());
    for (std::size_t i = 0; i < converted.size(); ++i) {
        if (converted[i] == '%' && i + 1 < converted.size() && (converted[i + 1] == 'b' || converted[i + 1] == 'l')) {
            shown += converted[i + 1] == 'b' ? options.lineBreak : options.separator;
            ++i;
        } else {
            shown += converted[i];
        }
    }
    return shown;
}

}  // namespace newsmeter
