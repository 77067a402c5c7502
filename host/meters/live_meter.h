// A meter of a run: the plug-in's instances that show it, and what they
// returned last.
#pragma once

#include <cstdint>
#include <string>

#include "host/meters/meter_state.h"

namespace newsmeter {

class FetchStatus;

struct Meter {
    std::string name;
    std::string site;  // its profile's SiteName, in UTF-8
    std::int32_t instance = 0;
    std::string text;  // as GetNews returned it last
    std::string setupError;  // why it is set up wrong, or empty
    // The instance that gives the meter's items one by one (--rotate); 0: none.
    std::int32_t itemsInstance = 0;
    std::string itemsText;
    // While its site is being fetched for longer than a moment: why what it
    // shows is not fresh ("updating since 10:02"); empty otherwise.
    std::string updating;
};

// What is wrong with the meter: its set-up first (it cannot show anything as it
// is), else its site's last fetch, after a fetch that is taking long.
MeterTrouble TroubleOf(const Meter& meter, const FetchStatus& fetches);

}  // namespace newsmeter
