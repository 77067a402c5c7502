/*
 * The outcome of a feed fetch is carried to the host window in two steps. TakeDownFetch copies the
 * outcome along with the site's trimmed name and address from the site table. SendFetchReport
 * later converts those texts from the ANSI code page to UTF-8 and sends them in a
 * vardel_fetch_report.
 */
#include "plugin/fetch_report.h"

#include "config/site_table.h"
#include "platform/services.h"
#include "plugin/instances.h"
#include "text/code_page.h"
#include "text/text.h"
#include "vardel/host_window.h"

namespace vardel::plugin {

namespace {

vardel_fetch_outcome OutcomeCode(feed::FetchOutcome::Kind kind) {
    switch (kind) {
        case feed::FetchOutcome::Kind::Parsed: return VARDEL_FETCH_PARSED;
        case feed::FetchOutcome::Kind::HttpStatus: return VARDEL_FETCH_HTTP_STATUS;
        case feed::FetchOutcome::Kind::TransportError: return VARDEL_FETCH_TRANSPORT_ERROR;
        case feed::FetchOutcome::Kind::NotWellFormed: return VARDEL_FETCH_NOT_WELL_FORMED;
        case feed::FetchOutcome::Kind::NotAFeed: return VARDEL_FETCH_NOT_A_FEED;
    }
    // A kind outside the listed cases reports as a transport error.
    return VARDEL_FETCH_TRANSPORT_ERROR;
}

}  // namespace

PendingFetchReport TakeDownFetch(std::int32_t site, const feed::FetchOutcome& outcome) {
    PendingFetchReport report;
    report.outcome = outcome;
    // A number outside the site table leaves the site and address empty, and the outcome is still
    // kept.
    if (config::IsSiteNumber(site)) {
        const config::SiteEntry& entry = config::SiteTable()[static_cast<std::size_t>(site)];
        report.site = std::string(text::TrimBlanks(entry.Name.View()));
        report.address = entry.Address.Str();
    }
    return report;
}

void SendFetchReport(const PendingFetchReport& report) {
    platform::HostLink& host = *platform::Services().host;
    // If the host takes no reports, nothing is converted or sent.
    if (!host.TakesFetchReports()) return;
    const text::CodePage& page = text::AnsiCodePage();
    const std::string site = page.ToUtf8(report.site);
    const std::string address = page.ToUtf8(report.address);
    const std::string reason = page.ToUtf8(report.outcome.reason);

    // size lets the host tell which layout it got. The pointers refer to local strings, so they
    // are valid only until SendToHost returns.
    vardel_fetch_report message{};
    message.size = sizeof message;
    message.outcome = OutcomeCode(report.outcome.kind);
    message.http_status = report.outcome.httpStatus;
    message.site = site.c_str();
    message.address = address.c_str();
    message.reason = reason.c_str();
    // The message's address goes in wparam and lparam stays 0.
    host.SendToHost(Globals().HostWindow, VARDEL_MSG_FETCH_REPORT, reinterpret_cast<std::uintptr_t>(&message), 0);
}

}  // namespace vardel::plugin
