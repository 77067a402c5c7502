/*
 * Checks one meter's section of the plug-in profile, and the site list it names, for settings the
 * plug-in would misread or show nothing with. Each problem carries the key it concerns and a
 * message in UTF-8. A Checker runs its checks in a fixed order and appends to one list, so site
 * list problems come first and selection problems last; CheckSite counts on CheckSiteList having
 * already reported an unread list. A misspelled key gets a suggestion from a case-blind edit
 * distance. The free functions turn the last fetch outcomes of a meter's sites into problems and
 * format problem lines.
 */
#include "host/meters/meter_check.h"

#include <algorithm>
#include <cstdint>

#include "host/files/host_folder.h"
#include "host/files/site_list.h"
#include "host/meters/meter_keys.h"
#include "host/meters/meter_selection.h"
#include "host/meters/meter_state.h"
#include "text/number.h"
#include "text/text.h"

namespace newsmeter {
namespace {

// ReadString returns this when the key is absent, so a missing key can be told apart from one that
// is set to an empty value.
constexpr char kMissing[] = "\x01";  // a default no value can be

// The keys the plug-in reads from a meter's section (FLTHtml is how it writes
// FLTHTML; keys match in any letter case).
const char* const kKnownKeys[] = {"SiteType", "SiteName", "StartZeile", "EndZeile", "Style",   "KeyNode",
                                  "Template", "Refreshrate", "RS",      "FLTHTML",  "FLTWrap", "FLTHTMLCode"};

// ASCII only: bytes outside A to Z, including those of other code pages, stay as they are.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Edits (insert, delete, replace, swap of neighbours) from a to b, in any case.
std::size_t Distance(std::string_view a, std::string_view b) {
    // d[i][j] holds the edits from the first i bytes of a to the first j bytes of b; the first row
    // and column count pure inserts or deletes. Example: SiteNmae to SiteName takes one swap, so
    // the result is 1.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t cost = Lower(a[i - 1]) == Lower(b[j - 1]) ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // A swap of two neighbours costs one edit, not two substitutions.
            if (i > 1 && j > 1 && Lower(a[i - 1]) == Lower(b[j - 2]) && Lower(a[i - 2]) == Lower(b[j - 1]))
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

// Whether the two are the same but for letter case (Distance 0, without the
// table: most keys are known, and a run checks each meter's keys).
bool SameInAnyCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

std::string Quoted(const std::string& utf8) { return "\"" + utf8 + "\""; }

class Checker {
public:
    Checker(const SetupFiles& files, const std::string& meter, const TextCodec& codec)
        : files_(files), meter_(meter), codec_(codec) {}

    std::vector<MeterProblem> Run() {
        CheckSiteList();
        CheckKeys();
        CheckSite();
        CheckKind();
        CheckDiskCopyFlag();
        CheckSelection();
        return std::move(problems_);
    }

private:
    std::string Value(const char* key) const {
        // Reads from the meter's own section; an absent key yields kMissing.
        return files_.profile->ReadString(meter_, key, kMissing, kWholeValue);
    }
    std::string Utf8(const std::string& text) const { return codec_.PluginToUtf8(text); }
    void Add(std::string key, std::string text) { problems_.push_back({std::move(key), std::move(text)}); }

    void CheckSiteList() {
        if (!files_.siteListRead) {
            Add("SiteName", files_.siteListProblem + " (add a site: newsmeter sites add NAME ADDRESS FOLDER)");
            return;
        }
        // Bytes the plug-in's code page has no character for: the file is in
        // another code set than the locale's.
        const std::string asRead = Utf8(files_.siteList);
        // The marker counts only when it appears in the converted text but not in the raw bytes,
        // which means the conversion put it there; a marker already in the file does not count.
        if (asRead.find("\xEF\xBF\xBD") != std::string::npos &&
            files_.siteList.find("\xEF\xBF\xBD") == std::string::npos)
            Add("SiteName", "the site list " + files_.siteListPath + " is not in " +
                                codec_.PluginCodePage().Name() +
                                ", the code set of the locale, so its names may match nothing; write it in " +
                                codec_.PluginCodePage().Name() + " or run newsmeter in the locale it is written for");
    }

    // Keys the plug-in does not read, with the known key they were probably meant as.
    void CheckKeys() {
        for (const std::string& line : files_.profile->ReadSection(meter_)) {
            const auto equals = line.find('=');
            // Lines without an equals sign name no key.
            if (equals == std::string::npos) continue;
            const std::string key(vardel::text::TrimBlanks(line.substr(0, equals)));
            if (IsSelectionKey(key)) continue;  // newsmeter's own
            // A known key in any letter case, or the plug-in's FLTHtml spelling, is no problem.
            if (SameSectionName(key, "FLTHtml") ||
                std::any_of(std::begin(kKnownKeys), std::end(kKnownKeys),
                            [&](const char* known) { return SameInAnyCase(key, known); }))
                continue;
            const char* best = nullptr;
            // Only keys within two edits of a known key get a suggestion, and on a tie the earlier
            // entry in kKnownKeys wins because the comparison is strict. Example: Templte is one
            // insert away from Template, so the message asks whether Template was meant.
            std::size_t bestDistance = 3;
            for (const char* known : kKnownKeys) {
                const std::size_t d = Distance(key, known);
                if (d == 0 || (SameSectionName(key, "FLTHtml"))) {
                    best = nullptr;
                    bestDistance = 0;
                    break;
                }
                if (d < bestDistance) {
                    bestDistance = d;
                    best = known;
                }
            }
            if (bestDistance == 0) continue;
            Add(key, "the plug-in reads no key \"" + Utf8(key) + "\"" +
                         (best ? std::string("; did you mean ") + best + "?" : std::string()));
        }
    }

    // What the site list holds, for a message: "sites: Stadt, Welt".
    std::string KnownSites() const {
        std::vector<Site> sites;
        // An unread site list gives no sites, so the message says the list has no sites.
        if (files_.siteListRead) sites = SiteList(files_.siteList).Sites();
        std::string known;
        for (const Site& site : sites) known += (known.empty() ? "" : ", ") + Utf8(site.name);
        return sites.empty() ? std::string("the site list has no sites") : "sites: " + known;
    }

    bool InSiteList(const std::string& name) const {
        // Both names go through SiteMatchKey, so matching follows its rules rather than exact
        // bytes; the list is parsed anew on each call.
        const std::string key = SiteMatchKey(name);
        const SiteList list(files_.siteList);
        for (const Site& site : list.Sites())
            if (SiteMatchKey(site.name) == key) return true;
        return false;
    }

    void CheckSite() {
        const std::string name = Value("SiteName");
        // A value of blanks only counts as empty. The message tells an absent key from an empty
        // one and lists the known sites.
        if (name == kMissing || vardel::text::TrimBlanks(name).empty()) {
            Add("SiteName", std::string(name == kMissing ? "the meter names no site" : "the meter's SiteName is empty") +
                                " (" + KnownSites() + ")");
            return;
        }
        if (!files_.siteListRead) return;  // said above
        if (!InSiteList(name))
            Add("SiteName", "site " + Quoted(Utf8(name)) + " is not in the site list (" + KnownSites() + ")");
    }

    // newsmeter's own keys: expressions, a maximum age, merged sites, and a
    // line range it can take.
    void CheckSelection() {
        const SelectionSettings settings = ReadSelectionSettings(*files_.profile, meter_);
        // A meter that uses none of newsmeter's keys gets none of these checks.
        if (!settings.Any()) return;
        for (const SelectionProblem& problem : SelectionProblems(settings, codec_)) Add(problem.key, problem.text);
        if (const auto problem = PlatformSelectionProblem(settings)) Add(problem->key, problem->text);
        // Each merged site keeps its own key, so the problem names the exact key that lists an
        // unknown site.
        if (files_.siteListRead)
            for (const KeyValue& site : settings.merge)
                if (!InSiteList(site.value))
                    Add(site.key, "site " + Quoted(Utf8(site.value)) + " is not in the site list (" + KnownSites() + ")");
        const MeterKeys keys(*files_.profile, meter_);
        // The selection keys need numbered lines, and a StartZeile that is a search cannot take
        // them.
        if (!keys.NumberedLines())
            Add("StartZeile", "StartZeile=" + Utf8(keys.start) +
                                  " is a search selection, and newsmeter's Include, Exclude, MaxAge and Merge keys "
                                  "take numbered lines (StartZeile=1, EndZeile=5)");
    }

    void CheckKind() {
        const std::string kindText = Value("SiteType");
        // An absent SiteType counts as 1003, so only a value set to something else is reported;
        // the Style check applies only to 1003.
        const std::int16_t kind = kindText == kMissing ? 1003 : vardel::text::Int16FromText(kindText);
        if (kind != 1003 && kind != 1004) {
            Add("SiteType", "SiteType=" + Utf8(kindText) +
                                " shows nothing: 1003 (News, a built-in layout) or 1004 (Freestyle, KeyNode and "
                                "Template)");
            return;
        }
        if (kind != 1003) return;
        const std::string styleText = Value("Style");
        // An absent Style counts as 0.
        const std::int16_t style = styleText == kMissing ? 0 : vardel::text::Int16FromText(styleText);
        if (style != 0 && style != 1011 && style != 1012)
            Add("Style", "Style=" + Utf8(styleText) + " shows \"Fehler\": 0 (title and link), 1011 (Ticker) or 1012 (List)");
    }

    void CheckDiskCopyFlag() {
        // The flag sits in the profile's [DLF] section, not the meter's, and an absent flag is 0;
        // it is checked, and reported, for each meter that is checked.
        const std::string flagText = files_.profile->ReadString("DLF", "IsDLF", "0", kWholeValue);
        const std::int32_t flag = vardel::text::Int32FromText(flagText);
        if (flag != 0 && flag != 1)
            Add("IsDLF", "IsDLF=" + Utf8(flagText) +
                             " in [DLF] fetches nothing: 0 (feeds in memory) or 1 (feeds kept on disk as well)");
    }

    const SetupFiles& files_;
    const std::string& meter_;
    const TextCodec& codec_;
    std::vector<MeterProblem> problems_;
};

}  // namespace

std::vector<MeterProblem> CheckMeter(const SetupFiles& files, const std::string& meter, const TextCodec& codec) {
    // Each call uses a fresh Checker, because Run moves its problem list out.
    return Checker(files, meter, codec).Run();
}

std::vector<MeterProblem> LastFetchProblems(const ProfileIndex& profile, const std::string& meter,
                                            const SiteOutcomes& outcomes, const TextCodec& codec, std::int64_t now) {
    // An absent SiteName reads as empty here, not as kMissing. The merged sites follow with their
    // own keys, so each problem names the key of the site that failed.
    std::vector<KeyValue> sites{{"SiteName", profile.ReadString(meter, "SiteName", "", kWholeValue)}};
    for (const KeyValue& merged : ReadSelectionSettings(profile, meter).merge) sites.push_back(merged);
    std::vector<MeterProblem> problems;
    for (const KeyValue& site : sites) {
        // Outcomes are looked up by the SiteKey of the UTF-8 name; a site never fetched, or whose
        // last fetch did not fail, adds nothing.
        const auto last = outcomes.find(SiteKey(codec.PluginToUtf8(site.value)));
        if (last == outcomes.end() || !last->second.Failed()) continue;
        const std::int64_t since = last->second.since;
        // A since of zero or less leaves the time out of the message.
        problems.push_back({site.key, "the last fetch failed" + (since > 0 ? " since " + TimeOfDayOrDate(since, now) : "") +
                                          ": " + FailureDescription(last->second)});
    }
    return problems;
}

MeterProblem AtomFeedProblem(const std::string& site) {
    // The message gives the Freestyle settings a meter needs to read Atom entries.
    return {"SiteType",
            "the feed of site \"" + site +
                "\" is an Atom feed (entry elements, no items), which a News meter cannot show; make the meter "
                "Freestyle: SiteType=1004, KeyNode=entry, Template=<title>%l<link[not(@rel) or @rel='alternate'] "
                "MyAttribut:href>"};
}

std::string ProblemLine(const std::string& meter, const MeterProblem& problem) {
    // Example: meter Stadt, key SiteName and text x give newsmeter: [Stadt] SiteName: x.
    return "newsmeter: [" + meter + "] " + problem.key + ": " + problem.text;
}

}  // namespace newsmeter

namespace newsmeter {

SetupFiles ReadSetupFiles(const std::string& folder, const ProfileIndex& profileIndex, const TextCodec& codec) {
    SetupFiles files;
    files.siteListPath = SiteListIn(folder).string();
    ProfileText read = ReadProfileText(files.siteListPath, "the site list", codec.PluginCodePage());
    // Only a file in state Read counts as read; its problem text and any text are kept either way.
    files.siteListRead = read.state == FileState::Read;
    files.siteListProblem = std::move(read.problem);
    files.siteList = std::move(read.text);
    // Holds a pointer to profileIndex, which must outlive the returned SetupFiles.
    files.profile = &profileIndex;
    return files;
}

}  // namespace newsmeter
