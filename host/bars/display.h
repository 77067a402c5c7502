// How newsmeter shows a meter's text on a terminal: the plug-in's host codes
// "%b" and "%l" made a line break and a separator, in the output's code set.
#pragma once

#include <string>
#include <string_view>

#include "host/plugin/text_codec.h"

namespace newsmeter {

struct DisplayOptions {
    bool raw = false;               // the plug-in's bytes as they are
    std::string lineBreak = "\n";   // shown for the host code "%b", in the output's code set
    std::string separator = " \xE2\x80\x94 ";  // shown for "%l": " — ", in the output's code set
    TextCodec codec;
};

// The defaults for the current locale: its codec, and " — " as the separator in
// the output's code set.
DisplayOptions DisplayOptionsForLocale();

// The plug-in's text (host codes "%b" and "%l" in it) for a terminal or status
// bar, in the output's code set; unchanged when raw.
std::string ForDisplay(std::string_view text, const DisplayOptions& options);

}  // namespace newsmeter
