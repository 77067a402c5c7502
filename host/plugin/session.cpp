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

int PrepareSession(const SessionRequest& request, const char* argv0, Session& session) {
    std::error_code ec;
    const fs::path folder = fs::canonical(request.folder, ec);
    if (ec || !fs::is_directory(folder, ec))
        return Fail(kExitTrouble, "the host folder " + request.folder + " does not exist or is no folder");
    session.folder = folder.string();
    if (session.folder.back() != kPathSeparator) session.folder += kPathSeparator;

    const std::string siteListProblem = SiteListProblem(session.SiteList());
    if (!siteListProblem.empty())
        std::fprintf(stderr, "newsmeter: warning: %s; the meters will find no sites\n", siteListProblem.c_str());

    const std::string profileArg = request.profile.empty() ? (folder / kDefaultProfile).string() : request.profile;
    const fs::path profile = fs::canonical(profileArg, ec);
    if (ec || !fs::is_regular_file(profile, ec))
        return Fail(kExitTrouble, "the host profile " + profileArg + " does not exist");
    session.profile = profile.string();
    if (!ReadProfileFile(session.profile, session.profileText))
        return Fail(kExitTrouble, "cannot read the host profile " + session.profile);

    const ProfileIndex index(session.profileText);
    session.meters = request.meters.empty() ? MeterSections(index) : request.meters;
    if (session.meters.empty()) return Fail(kExitTrouble, "the host profile " + session.profile + " has no meters");
    for (const std::string& meter : session.meters)
        if (!index.HasSection(meter))
            return Fail(kExitTrouble, "the host profile " + session.profile + " has no meter [" + meter + "]");
    for (const std::string& meter : session.meters)
        session.sites.push_back(index.ReadString(meter, "SiteName", "", kWholeValue));

    if (!request.needsLibrary) return -1;
    const std::string libraryArg = FindPlugin(request.library, argv0);
    const fs::path library = fs::canonical(libraryArg, ec);
    if (ec || !fs::is_regular_file(library, ec))
        return Fail(kExitTrouble, "the plug-in " + libraryArg + " does not exist (use --library PATH)");
    session.library = library.string();
    return -1;
}

std::map<std::string, std::string> ReadSiteAddresses(const Session& session, const TextCodec& codec) {
    std::string text;
    if (!ReadProfileFile(session.SiteList(), text)) return {};
    return SiteAddresses(ProfileIndex(text).ReadSection("Sites"),
                         [&codec](std::string_view s) { return codec.PluginToUtf8(s); });
}

}  // namespace newsmeter
