// When --watch asks which meter, and which sites a round fetches ahead of the
// plug-in.
//
// newsmeter knows the plug-in's timing only from outside, through what its
// exports and messages show: a meter's instance holds its text for its
// Refreshrate minutes after a full news cycle (the plug-in sends the news-cycle
// message during one), and a site is fetched again once its interval (the one of
// the last instance loaded for it) has run out since its last attempt (a fetch
// report), or in disk-copy mode once its download stamp in the site list has
// passed. A meter asked early only answers its held text, and a site fetched
// ahead that the plug-in then does not ask for costs one request: either error
// costs efficiency, never a wrong text, and the times here err on the late side
// (measured after the plug-in's own readings).
//
// Times are milliseconds of a clock that goes on while the machine sleeps
// (BootMilliseconds), so a hold that ran out during a suspend is due at resume.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace newsmeter {

// Milliseconds of the boot-time clock (CLOCK_BOOTTIME; the tick count on Windows).
std::int64_t BootMilliseconds();

inline constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();
// Due times this close together make one round, at the latest of them.
inline constexpr std::int64_t kCoalesceMs = 5000;

struct MeterTiming {
    std::string siteKey;      // SiteKey of its SiteName
    int refreshMinutes = 5;   // its Refreshrate; 0 or less: every round
};

class WatchSchedule {
public:
    // isDlf: the profile's disk-copy flag; spacingMs: the least time from one
    // round's start to the next (--interval).
    WatchSchedule(std::vector<MeterTiming> meters, int isDlf, std::int64_t spacingMs);

    // A round began (at) / the plug-in answered a meter (its call ended at); a
    // full news cycle started its hold.
    void RoundStarted(std::int64_t at);
    void Answered(std::size_t meter, std::int64_t at, bool fullCycle);
    // The meter was not asked this round; it is due again at retryAt.
    void PutOff(std::size_t meter, std::int64_t retryAt);
    // The plug-in attempted to fetch the site's feed (a fetch report came).
    void Fetched(const std::string& siteKey, std::int64_t at);
    // Disk-copy mode: the site's download stamp passes at dueAt (kNever: no
    // stamp holds it; a time before now: it has passed).
    void DownloadStampPasses(const std::string& siteKey, std::int64_t dueAt);

    // The meters whose hold has run out at now.
    std::vector<std::size_t> Due(std::int64_t now) const;
    // When the next round is to begin: the earliest hold's end, moved to the
    // latest of the ends within kCoalesceMs of it, and no earlier than the
    // spacing after the last round's start; kNever when no meter will be due.
    std::int64_t NextRound(std::int64_t now) const;
    // Whether the plug-in will download the site when a due meter of it is
    // asked at now (the site's own interval or stamp has run out).
    bool WillDownload(const std::string& siteKey, std::int64_t now) const;

    // When the meter's hold runs out (0: it has).
    std::int64_t HeldUntil(std::size_t meter) const { return meters_[meter].heldUntil; }
    // Disk-copy mode: when the site's stamp passes; kNever when none is known.
    std::int64_t StampPasses(const std::string& siteKey) const;

private:
    // A meter's timing and how long it is held back.
    struct MeterHold {
        MeterTiming timing;
        std::int64_t heldUntil = 0;  // 0: due
    };
    std::vector<MeterHold> meters_;
    std::map<std::string, int> siteMinutes_;             // the last meter of a site sets it
    std::map<std::string, std::int64_t> lastAttempt_;    // by site
    std::map<std::string, std::int64_t> stampPasses_;    // by site, disk-copy mode
    int isDlf_;
    std::int64_t spacingMs_;
    std::int64_t lastRound_ = std::numeric_limits<std::int64_t>::min() / 2;
};

}  // namespace newsmeter
