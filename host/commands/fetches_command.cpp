/*
 * Prints, for each site of the host folder's site list, how its last fetch ended and since when,
 * as the fetch record keeps it, and sets the exit status by whether any of those fetches failed.
 * RunFetchesCommand takes only --help and at most one FOLDER operand. It then reads the site list
 * in the plug-in's code page, reads the fetch record and checks that it can be kept. Next it walks
 * the "Sites" section one line at a time. Each line is built in UTF-8 and converted for output
 * once, at the end; outside Windows, WaitNote may add what the HTTP cache says still holds
 * requests back.
 */
#include "host/commands/fetches_command.h"

#include <cstdio>
#include <filesystem>
#include <string>

#include "host/commands/command_line.h"
#include "host/commands/options.h"
#include "host/files/host_folder.h"
#include "host/messages.h"
#include "host/meters/meter_state.h"
#include "host/plugin/session.h"
#include "host/plugin/text_codec.h"
#include "host/run/moved_feeds.h"
#include "host/state/fetch_record.h"

#if !defined(_WIN32)
#include "platform/linux/http_cache.h"
#endif

namespace fs = std::filesystem;

namespace newsmeter {
namespace {

// Printed to stdout for --help and to stderr when more than one operand is given.
const char kUsage[] =
    "usage: newsmeter fetches [FOLDER]\n"
    "\n"
    "What each site of the folder's site list came to at its last fetch, and\n"
    "since when, as newsmeter keeps it for every run on the folder:\n"
    "  SITE: ok since TIME: ADDRESS\n"
    "  SITE: failed since TIME: ADDRESS: REASON\n"
    "  SITE: no fetch known: ADDRESS\n"
    "An ok line ends with \": moved permanently from OLD\" once newsmeter wrote\n"
    "the address its feed moved to (301 or 308 on every redirect) into the site\n"
    "list. A line ends with \": waiting until TIME (HTTP 429)\" while no request\n"
    "goes out (the server answered 429 or 503), or with \": gone since TIME\"\n"
    "once the address answered 410 Gone (no request to it any more).\n"
    "FOLDER is the host folder (default $XDG_CONFIG_HOME/newsmeter, else\n"
    "~/.config/newsmeter).\n"
    "Exit status: 0 no last fetch failed (or no sites yet); 1 no such folder, a\n"
    "site list that cannot be read, or a fetch record that cannot be read or\n"
    "kept; 2 wrong arguments (a web address or a file as FOLDER); 3 a site's\n"
    "last fetch failed.\n";

// What stops requests to the address now (a wait, a gone address), after ": ";
// "" when nothing does or the line says it already.
std::string WaitNote(std::string_view rawAddress, const std::string& line) {
#if defined(_WIN32)
    // The system's URL cache keeps its own account.
    (void)rawAddress;
    (void)line;
    // On Windows no line gets a note.
    return {};
#else
    const std::string note = vardel::platform::linux_layer::WaitOfAddress(rawAddress);
    // The note is left out when the line already contains its exact text, so a failure reason that
    // names the wait is not said twice; a line "news: ok since 09:00: ADDR" with a note "gone
    // since 10:00" ends in ": gone since 10:00".
    return note.empty() || line.find(note) != std::string::npos ? std::string() : ": " + note;
#endif
}

}  // namespace

int RunFetchesCommand(int argc, char** argv) {
    static const Option kOptions[] = {kHelpRow};
    const OptionTable table{kOptions, " for fetches (see newsmeter fetches --help)"};
    ParsedArguments parsed;
    const auto help = [](const GivenOption&) {
        std::fputs(kUsage, stdout);
        return kExitDone;
    };
    // A non-negative status ends the command: --help returns kExitDone, and a bad option returns
    // its own status; a negative one means go on.
    if (const int status = ParseOptions(table, argc, argv, parsed, help); status >= 0) return status;
    if (parsed.operands.size() > 1) {
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    // No operand passes an empty string, and TakeHostFolder works out the folder from it, ending
    // the command with a non-negative status when it refuses.
    std::string folder = parsed.operands.empty() ? "" : parsed.operands.front();
    if (const int status = TakeHostFolder(folder, "newsmeter fetches [FOLDER]"); status >= 0) return status;
    if (const std::string why = WhyNoHostFolder(folder); !why.empty()) return Fail(kExitTrouble, why);
    std::error_code ec;
    // The session's paths, such as SiteList(), are built from this absolute folder, which is made
    // to end in a separator.
    const fs::path canonical = fs::canonical(folder, ec);
    if (ec) return Fail(kExitTrouble, "the host folder " + folder + " cannot be used (" + ec.message() + ")");
    Session session;
    session.folder = canonical.string();
    if (session.folder.back() != kPathSeparator) session.folder += kPathSeparator;

    const TextCodec codec = TextCodec::OfLocale();
    const ProfileText siteList = ReadProfileText(session.SiteList(), "the site list", codec.PluginCodePage());
    // A folder without a site list has no sites yet, as sites list says: nothing failed.
    if (siteList.state == FileState::Missing) {
        Note("no sites yet: " + siteList.problem + " (newsmeter sites add NAME ADDRESS" + FolderInHint(folder) + ")");
        return kExitDone;
    }
    if (siteList.state != FileState::Read) return Fail(kExitTrouble, siteList.problem);
    const FetchRecord record = FetchRecord::OfUser(session.folder);
    const SiteOutcomes kept = record.Read();
    // An unreadable record and one that could not be kept both end with kExitTrouble, even when
    // the site list is fine.
    if (!record.Problem().empty())
        return Fail(kExitTrouble, record.Problem() + "; what the last fetches came to is not known");
    if (const std::string why = record.WhyNotKept(); !why.empty())
        return Fail(kExitTrouble, why + "; no run can keep what its fetches come to");
    // TimeOfDayOrDate compares each outcome's time with this one moment, so every line is judged
    // against the same now.
    const std::int64_t now = SecondsNow();
    bool failed = false;
    std::string out;
    for (const std::string& line : ProfileIndex(siteList.text).ReadSection("Sites")) {
        const std::size_t eq = line.find('=');
        // Lines without '=' name no site and are skipped.
        if (eq == std::string::npos) continue;
        const std::string name = codec.PluginToUtf8(line.substr(0, eq));
        const std::map<std::string, std::string> address =
            SiteAddresses({line}, [&codec](std::string_view s) { return codec.PluginToUtf8(s); });
        // Kept outcomes are first narrowed to this site's current address map, then looked up by
        // SiteKey(name).
        const SiteOutcomes current = OfCurrentAddresses(kept, address);
        const auto entry = current.find(SiteKey(name));
        // The site's address as SiteAddresses gives it, used for display; asked below is the raw
        // text after '=' that the cache is keyed by.
        const std::string& where = address.begin()->second;
        // The HTTP cache knows the address as the plug-in asks for it: with its login.
        const std::string asked = codec.PluginToUtf8(std::string_view(line).substr(eq + 1));
        std::string said;
        if (entry == current.end()) {
            said = name + ": no fetch known: " + where;
        } else {
            const FetchOutcome& fetch = entry->second;
            // A zero or negative time leaves out " since …".
            const std::string since = fetch.since > 0 ? " since " + TimeOfDayOrDate(fetch.since, now) : "";
            if (fetch.Failed()) {
                failed = true;
                said = name + ": failed" + since + ": " + where + ": " + FailureReason(fetch);
            } else {
                said = name + ": ok" + since + ": " + where;
                // newsmeter gave the site this address: its feed moved there for good.
                if (fetch.reason.rfind(kMovedFrom, 0) == 0) said += ": " + fetch.reason;
            }
        }
        out += said + WaitNote(asked, said) + "\n";
    }
    std::fputs(codec.Utf8ToOutput(out).c_str(), stdout);
    // One failed site is enough for kExitNoFeed (exit 3 in the usage).
    return failed ? kExitNoFeed : kExitDone;
}

}  // namespace newsmeter
