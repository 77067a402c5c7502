/*
 * Takes a snapshot of the host profile and the site list. It keeps each file's stat look
 * (modification time, size, inode), the profile text, the [Sites] lines and, per site key, the
 * download stamp that still applies. MayHaveChanged compares fresh looks with this snapshot, and
 * MillisecondsUntil turns a stamp's day serial into a wall-clock wait.
 */
#include "host/run/watched_files.h"

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <set>

#include "host/files/host_profile.h"
#include "host/files/profile_file.h"
#include "host/state/fetch_record.h"
#include "platform/calendar.h"
#include "text/number.h"
#include "text/text.h"

namespace newsmeter {

using vardel::text::TrimBlanksAndTabs;

namespace {

constexpr std::size_t kMaxAddressBytes = 255;

}  // namespace

FileLook LookAt(const std::string& path) {
    FileLook look;
    struct stat st {};
    // A file that cannot be stat'ed keeps the default-constructed look.
    if (stat(path.c_str(), &st) != 0) return look;
#if defined(_WIN32)
    // On Windows the time keeps only whole seconds.
    look.modifiedNs = static_cast<std::int64_t>(st.st_mtime) * 1'000'000'000;
#else
    look.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
#endif
    look.size = static_cast<std::int64_t>(st.st_size);
    look.inode = static_cast<std::uint64_t>(st.st_ino);
    return look;
}

WatchedFiles WatchedFiles::Read(const Session& session, const TextCodec& codec) {
    WatchedFiles files;
    files.profileLook = LookAt(session.profile);
    files.siteListLook = LookAt(session.SiteList());
    // As the session read them (session.h): in the plug-in's code page.
    const vardel::text::CodePage& page = codec.PluginCodePage();
    files.profileText = ReadProfileText(session.profile, "the host profile", page).text;
    const ProfileText siteList = ReadProfileText(session.SiteList(), "the site list", page);
    // Without a readable site list, the snapshot has its looks and profile text but no sites or
    // stamps.
    if (siteList.state != FileState::Read) return files;
    const ProfileIndex index(siteList.text);
    files.sites = index.ReadSection("Sites");
    std::set<std::string> seen;
    for (const std::string& line : files.sites) {
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string name(TrimBlanksAndTabs(std::string_view(line).substr(0, eq)));
        // The key comes from the UTF-8 form of the name, while the lastDL and LastDLAddress
        // lookups below use the name as the file has it.
        const std::string key = SiteKey(codec.PluginToUtf8(name));
        if (!seen.insert(key).second) continue;  // the plug-in finds the first site of a name
        // The plug-in keeps 255 bytes of an address, and a stamp belongs to the
        // address it was made for.
        const std::string address = line.substr(eq + 1, kMaxAddressBytes);
        const std::string stamp = index.ReadString("lastDL", name, "", kWholeValue);
        const std::string madeFor = index.ReadString("LastDLAddress", name, "", kWholeValue);
        // A stamp counts when it is set and either names no address or names one that matches this
        // site's after TrimBlanksAndTabs on both.
        if (!stamp.empty() && (madeFor.empty() || TrimBlanksAndTabs(madeFor) == TrimBlanksAndTabs(address)))
            files.stamps[key] = vardel::text::NumberFromText(stamp);
    }
    return files;
}

bool WatchedFiles::MayHaveChanged(const Session& session) const {
    return !(LookAt(session.profile) == profileLook) || !(LookAt(session.SiteList()) == siteListLook);
}

std::int64_t MillisecondsUntil(double daySerial) {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
#if defined(_WIN32)
    if (const std::tm* converted = std::localtime(&seconds)) local = *converted;
#else
    localtime_r(&seconds, &local);
#endif
    vardel::platform::LocalTime t;
    t.year = static_cast<std::uint16_t>(local.tm_year + 1900);
    t.month = static_cast<std::uint16_t>(local.tm_mon + 1);
    t.day = static_cast<std::uint16_t>(local.tm_mday);
    t.hour = static_cast<std::uint16_t>(local.tm_hour);
    t.minute = static_cast<std::uint16_t>(local.tm_min);
    t.second = static_cast<std::uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
    double nowSerial = 0;
    // A failed calendar conversion gives -1.
    if (!vardel::platform::CalendarToDaySerial(t, nowSerial)) return -1;
    // A day serial counts days, so a stamp half a day ahead gives 43,200,000 ms.
    const double ms = (daySerial - nowSerial) * 86'400'000.0;
    // Non-finite or very distant future results are clamped to 1,000,000,000,000,000 ms, and very
    // distant past results to -1.
    if (!std::isfinite(ms) || ms > 1e15) return 1'000'000'000'000'000;
    if (ms < -1e15) return -1;
    // Rounding up keeps the wait from ending before the stamp's time, so 1.2 ms gives 2.
    return static_cast<std::int64_t>(std::ceil(ms));
}

}  // namespace newsmeter
