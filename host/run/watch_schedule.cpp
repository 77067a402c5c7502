/*
 * Keeps a hold end per meter and, per site, the last fetch attempt or download stamp, all in
 * boot-clock milliseconds. From these it answers which meters are due, when the next round starts
 * and whether a site will be downloaded. Callers report round starts, answers, put-offs, fetches
 * and stamps, and the queries only read what was reported.
 */
#include "host/run/watch_schedule.h"

#include <algorithm>
#include <utility>

#if defined(_WIN32)
#include <windows.h>
#else
#include <time.h>
#endif

namespace newsmeter {
namespace {

// The plug-in sets a site's next fetch this much before the meter's hold.
constexpr std::int64_t kSiteStampLeadMs = 10;

// Non-positive minutes give no hold, and 5 gives 300,000.
std::int64_t MinutesMs(int minutes) { return minutes > 0 ? static_cast<std::int64_t>(minutes) * 60'000 : 0; }

}  // namespace

std::int64_t BootMilliseconds() {
#if defined(_WIN32)
    return static_cast<std::int64_t>(GetTickCount64());
#else
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
#endif
}

WatchSchedule::WatchSchedule(std::vector<MeterTiming> meters, int isDlf, std::int64_t spacingMs)
    : isDlf_(isDlf), spacingMs_(spacingMs) {
    for (MeterTiming& timing : meters) {
        siteMinutes_[timing.siteKey] = timing.refreshMinutes;
        // Each hold starts at 0, so every meter is due in the first round.
        meters_.push_back(MeterHold{std::move(timing), 0});
    }
}

void WatchSchedule::RoundStarted(std::int64_t at) { lastRound_ = at; }

void WatchSchedule::Answered(std::size_t meter, std::int64_t at, bool fullCycle) {
    // An out-of-range index, or an answer without a full news cycle, leaves the hold unchanged.
    if (meter >= meters_.size() || !fullCycle) return;
    meters_[meter].heldUntil = at + MinutesMs(meters_[meter].timing.refreshMinutes);
}

void WatchSchedule::PutOff(std::size_t meter, std::int64_t retryAt) {
    if (meter < meters_.size()) meters_[meter].heldUntil = std::max(meters_[meter].heldUntil, retryAt);
}

void WatchSchedule::Fetched(const std::string& siteKey, std::int64_t at) { lastAttempt_[siteKey] = at; }

void WatchSchedule::DownloadStampPasses(const std::string& siteKey, std::int64_t dueAt) {
    stampPasses_[siteKey] = dueAt;
}

std::vector<std::size_t> WatchSchedule::Due(std::int64_t now) const {
    std::vector<std::size_t> due;
    for (std::size_t i = 0; i < meters_.size(); ++i)
        if (meters_[i].heldUntil <= now) due.push_back(i);
    return due;
}

std::int64_t WatchSchedule::NextRound(std::int64_t now) const {
    std::int64_t first = kNever;
    for (const MeterHold& meter : meters_) first = std::min(first, std::max(meter.heldUntil, now));
    if (first == kNever) return kNever;
    std::int64_t round = first;
    for (const MeterHold& meter : meters_)
        if (meter.heldUntil > round && meter.heldUntil <= first + kCoalesceMs) round = meter.heldUntil;
    // Starting lastRound_ at half the lowest value keeps this sum from overflowing before the
    // first round.
    return std::max(round, lastRound_ + spacingMs_);
}

std::int64_t WatchSchedule::StampPasses(const std::string& siteKey) const {
    const auto stamp = stampPasses_.find(siteKey);
    return stamp == stampPasses_.end() ? kNever : stamp->second;
}

bool WatchSchedule::WillDownload(const std::string& siteKey, std::int64_t now) const {
    if (isDlf_ == 1) {
        const auto stamp = stampPasses_.find(siteKey);
        return stamp == stampPasses_.end() || stamp->second < now;
    }
    // A flag other than 0 or 1 never predicts a download.
    if (isDlf_ != 0) return false;
    const auto last = lastAttempt_.find(siteKey);
    if (last == lastAttempt_.end()) return true;
    const auto minutes = siteMinutes_.find(siteKey);
    const int interval = minutes == siteMinutes_.end() ? 5 : minutes->second;
    // Example: an attempt at 100,000 with 5 minutes makes the site downloadable from 399,990,
    // since the lead moves it 10 ms earlier.
    return now >= last->second + MinutesMs(interval) - kSiteStampLeadMs;
}

}  // namespace newsmeter
