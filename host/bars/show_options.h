// How a run shows its meters: the output format and what every format shares.
#pragma once

#include <cstddef>

#include "host/bars/bar_format.h"
#include "host/bars/display.h"

namespace newsmeter {

struct ShowOptions {
    const BarFormat* format = &PlainFormat();
    // The output goes to a bar that stays (--watch): a format with a persistent
    // variant (i3blocks' i3bar JSON) uses it.
    bool persistent = false;
    bool pango = false;
    bool separatorGiven = false;
    bool breakGiven = false;
    double rotateSeconds = 0;  // 0: every item at once
    std::size_t maxLength = 0;  // display columns of a meter's line; 0: any
    DisplayOptions display;
};

}  // namespace newsmeter
