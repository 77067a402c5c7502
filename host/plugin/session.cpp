/*
 * Prepares a session: it resolves the host folder, reads the site list and the host profile in the
 * plug-in's code page, settles which meters run and their sites, and locates the plug-in when
 * asked to. PrepareSession returns -1 to go on, or else an exit status; when problem is given, it
 * receives the message instead of the message being reported. ReadSiteAddresses reads the site
 * list anew for its Sites section and converts the texts to UTF-8.
 */
#include "host/plugin/session.h"

#include <cstdio>
#include <filesystem>

#include "host/files/host_folder.h"
#include "host/plugin/plugin_path.h"
#include "host/plugin/text_codec.h"
#include "host/state/fetch_record.h"

namespace fs = std::filesystem;

namespace newsmeter {

std::string Session::SiteList() const { return SiteListIn(folder).string(); }

int PrepareSession(const SessionRequest& request, const char* argv0, Session& session, std::string* problem) {
    // This local Fail shadows newsmeter::Fail: with a null problem it reports as usual, and
    // otherwise it only stores the message and returns the status.
    const auto Fail = [problem](int status, const std::string& message) {
        if (!problem) return newsmeter::Fail(status, message);
        *problem = message;
        return status;
    };
    std::error_code ec;
    // canonical runs first, but its error is checked only after WhyNoHostFolder, so the host
    // folder's own problem is told before a generic filesystem error.
    const fs::path folder = fs::canonical(request.folder, ec);
    if (const std::string why = WhyNoHostFolder(request.folder); !why.empty()) return Fail(kExitTrouble, why);
    if (ec) return Fail(kExitTrouble, "the host folder " + request.folder + " cannot be used (" + ec.message() + ")");
    session.folder = folder.string();
    // The folder always ends in the separator: /home/u/news becomes /home/u/news/.
    if (session.folder.back() != kPathSeparator) session.folder += kPathSeparator;

    const TextCodec codec = TextCodec::OfLocale();
    const vardel::text::CodePage& page = codec.PluginCodePage();
    const ProfileText siteList = ReadProfileText(session.SiteList(), "the site list", page);
    // An unreadable site list only warns; the session goes on with meters that find no sites.
    if (siteList.state != FileState::Read) Note("warning: " + siteList.problem + "; the meters will find no sites");

    // Without a requested profile, the default profile in the folder is used. The hint is given
    // only in that case, and it names the folder only when the folder is not the default one.
    const std::string profileArg = request.profile.empty() ? (folder / kDefaultProfile).string() : request.profile;
    const fs::path profile = fs::canonical(profileArg, ec);
    if (ec) {
        // A host folder without its profile has a site list at most: say how to make the first meter.
        const std::string hint = !request.profile.empty() ? std::string()
                                 : " (make a meter: newsmeter meters add METER SITE" +
                                       (IsDefaultHostFolder(request.folder) ? std::string() : " " + request.folder) + ")";
        return Fail(kExitTrouble, "the host profile " + profileArg + " does not exist" + hint);
    }
    session.profile = profile.string();
    ProfileText profileText = ReadProfileText(session.profile, "the host profile", page);
    if (profileText.state != FileState::Read) return Fail(kExitTrouble, profileText.problem);
    session.profileText = std::move(profileText.text);

    const ProfileIndex index(session.profileText);
    // Requested meters are taken as given, but each must exist as a section; the first missing one
    // ends the session.
    session.meters = request.meters.empty() ? MeterSections(index) : request.meters;
    if (session.meters.empty()) return Fail(kExitTrouble, "the host profile " + session.profile + " has no meters");
    for (const std::string& meter : session.meters)
        if (!index.HasSection(meter))
            return Fail(kExitTrouble, "the host profile " + session.profile + " has no meter [" + meter + "]");
    for (const std::string& meter : session.meters)
        session.sites.push_back(index.ReadString(meter, "SiteName", "", kWholeValue));

    // -1 means go on; without needsLibrary, session.library stays empty.
    if (!request.needsLibrary) return -1;
    std::string why;
    session.library = LocatePlugin(request.library, argv0, why);
    if (session.library.empty()) return Fail(kExitTrouble, why);
    return -1;
}

// Reads the site list file on each call instead of reusing anything PrepareSession read.
std::map<std::string, std::string> ReadSiteAddresses(const Session& session, const TextCodec& codec) {
    const ProfileText siteList = ReadProfileText(session.SiteList(), "the site list", codec.PluginCodePage());
    return SiteAddresses(ProfileIndex(siteList.text).ReadSection("Sites"),
                         [&codec](std::string_view s) { return codec.PluginToUtf8(s); });
}

}  // namespace newsmeter
