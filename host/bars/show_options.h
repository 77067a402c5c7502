// How a run shows its meters: the output format and what every format shares.
#pragma once

#include <cstddef>
#include <string>

#include "host/bars/bar_format.h"
#include "host/bars/display.h"

namespace newsmeter {

// This newsmeter and what the run shows, for a format whose lines carry the
// bar's click commands (lemonbar); each is empty when unknown.
struct ClickTarget {
    std::string program;  // as started: a path made absolute, else a name found on the PATH
    std::string folder;   // absolute
    std::string profile;  // absolute
    std::string library;  // absolute
};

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
    std::size_t scrollColumns = 0;  // the marquee's width (--scroll); 0: none
    DisplayOptions display;
    ClickTarget clicks;
};

}  // namespace newsmeter
