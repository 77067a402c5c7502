// Telling the host what a fetch of a site's feed ended with (the fetch-report
// message of vardel/host_window.h), where the host takes such reports.
#pragma once

#include <cstdint>
#include <string>

#include "feed/retrieval.h"

namespace vardel::plugin {

// One fetch, taken down when it ends and sent once the cycle has its text; the
// site's name and address are copied, since the host may change the site table
// before the report goes out.
struct PendingFetchReport {
    std::string site;     // blank-trimmed, in the plug-in's code page
    std::string address;  // in the plug-in's code page
    feed::FetchOutcome outcome;
};

// The report of a fetch of the site that just ended.
PendingFetchReport TakeDownFetch(std::int32_t site, const feed::FetchOutcome& outcome);

// Sends the report to the host window, in UTF-8, if the host takes reports.
void SendFetchReport(const PendingFetchReport& report);

}  // namespace vardel::plugin
