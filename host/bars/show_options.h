// How a run shows its meters: the output format and what every format shares.
#pragma once

#include <cstddef>

#include "host/bars/display.h"

namespace newsmeter {

enum class Format { Plain, Waybar, I3blocks, Polybar };

struct ShowOptions {
    Format format = Format::Plain;
    // The output goes to a bar that stays (--watch): the i3blocks format then
    // writes i3bar JSON for a persistent block.
    bool persistent = false;
    bool pango = false;
    bool separatorGiven = false;
    bool breakGiven = false;
    double rotateSeconds = 0;  // 0: every item at once
    std::size_t maxLength = 0;
    DisplayOptions display;
};

}  // namespace newsmeter
