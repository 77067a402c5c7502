#include "host/commands/sites_command.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "files/plugin_files.h"
#include "host/commands/command_line.h"
#include "host/commands/options.h"
#include "host/commands/subcommands.h"
#include "host/files/host_folder.h"
#include "host/files/host_profile.h"
#include "host/files/opml.h"
#include "host/files/shared_file.h"
#include "host/files/site_list_file.h"
#include "host/files/site_names.h"
#include "host/messages.h"
#include "host/meters/address_look.h"
#include "host/meters/meter_selection.h"
#include "host/meters/page_feeds.h"
#include "host/plugin/text_codec.h"
#include "platform/addresses.h"
#include "text/text.h"
#include "text/unicode.h"

namespace fs = std::filesystem;

namespace newsmeter {
namespace {

// Addresses are shown without the login they may carry.
using vardel::platform::WithoutUserinfo;

// How long add waits for the address it looks at.
constexpr std::uint32_t kLookTimeMs = 20'000;

// After the usage lines of the actions.
const char kUsageText[] =
    "\n"
    "The plug-in's site list, FOLDER/plugins/Vardel/Vardel2.ini: one line per site,\n"
    "NAME=ADDRESS (an http or https address, or a file path relative to FOLDER).\n"
    "Without FOLDER: $XDG_CONFIG_HOME/newsmeter, else ~/.config/newsmeter.\n"
    "\n"
    "  list      every site: its name, a tab, its address\n"
    "  add       a new site at the end of the list; makes FOLDER and the list when\n"
    "            they are missing. An http or https address is fetched once: a\n"
    "            web page (HTML or XHTML) that names feeds in its head (<link\n"
    "            rel=\"alternate\"> of type application/rss+xml or atom+xml) gives\n"
    "            the first of them instead, and says so; a web page that names\n"
    "            none is refused. An address that cannot be had now is kept as\n"
    "            given, with a warning\n"
    "  remove    a site, with its download stamp and its feed copy; the meters\n"
    "            that show it are named (they show an error from then on)\n"
    "  rename    a site, keeping its place, address, stamp and feed copy\n"
    "  set       a site's new address, in its place; the old address's download\n"
    "            stamp and feed copy go. An http or https address is looked at\n"
    "            as add looks at it\n"
    "  import    the feeds of an OPML file (a feed reader's export; folders of\n"
    "            feeds included) with an http or https address; names from text\n"
    "            or title, made unique; a feed whose address is in the list\n"
    "            already is left out; makes FOLDER when it is missing\n"
    "  export    the list as OPML 2.0 on standard output, without the logins\n"
    "            addresses may hold (user:password@)\n"
    "\n"
    "Names match as the plug-in matches them: without the blanks around them and\n"
    "in any letter case, so \"stadt\" and \"Stadt\" are one site; at most 100\n"
    "characters, no \"=\" and no control characters. An address has at most 255\n"
    "bytes. Every other line of the file stays as it is, in the file's encoding.\n"
    "A change waits at most 10 seconds for the lock that the plug-in and other\n"
    "newsmeter runs take for their changes of the list.\n"
    "\n"
    "Exit status: 0 done; 1 a file or folder cannot be read or written, or the\n"
    "lock was not had: nothing changed; 2 wrong arguments (a web address or a file\n"
    "as FOLDER, a folder as NAME or ADDRESS, a web address as NAME); 4 refused\n"
    "(no such site, or a name or address that cannot be a site's, or a web page\n"
    "that names no feed), nothing changed.\n";

// Texts between the command line and the screen (the locale's code set, UTF-8
// in the C locale) and the file (the plug-in's code page).
class Texts {
public:
    Texts() : codec_(TextCodec::OfLocale()) {}
    std::string FromArgument(const std::string& arg) const {
        return std::string(vardel::text::TrimBlanks(codec_.ArgumentToPlugin(arg)));
    }
    std::string FromUtf8(const std::string& utf8) const { return codec_.PluginCodePage().FromUtf8(utf8); }
    std::string ToOutput(const std::string& text) const { return codec_.PluginToOutput(text); }
    std::string ToUtf8(const std::string& text) const { return codec_.PluginToUtf8(text); }
    const vardel::text::CodePage& Page() const { return codec_.PluginCodePage(); }

private:
    TextCodec codec_;
};

// The host folder given: it must exist, except for add and import, which make it.
int OpenFolder(const std::string& arg, bool make, fs::path& folder) {
    std::error_code ec;
    if (make) fs::create_directories(PluginFolderIn(arg), ec);
    if (ec) return Fail(kExitTrouble, "cannot make the folder " + PluginFolderIn(arg).string() + ": " + ec.message());
    if (const std::string why = WhyNoHostFolder(arg); !why.empty()) return Fail(kExitTrouble, why);
    folder = fs::path(arg);
    return -1;
}

// The exit status of a change that did not happen.
int NotChanged(const ChangeOutcome& outcome, const Texts& texts) {
    if (outcome.result == ChangeResult::Refused)
        return Fail(kExitRefused, texts.ToOutput(outcome.message) + "; nothing changed");
    return Fail(kExitTrouble, outcome.message + "; nothing changed");
}

bool Changed(const ChangeOutcome& outcome) {
    return outcome.result == ChangeResult::Done || outcome.result == ChangeResult::Unchanged;
}

void WarnAboutName(const Texts& texts, const std::string& name) {
    if (!vardel::files::IsFeedCopyName(name))
        Note("warning: the site \"" + texts.ToOutput(name) +
             "\" keeps no feed copy on disk (its name has \"/\", \"\\\", \"..\" or \":\", or is a device name such as "
             "CON): with IsDLF=1 it is downloaded whenever it is due");
}

void WarnAboutAddress(const fs::path& folder, const std::string& address) {
    if (vardel::platform::IsHttpAddress(address)) return;
    std::string path = address;
    for (char& c : path)
        if (c == '\\') c = '/';
    std::error_code ec;
    if (!fs::exists(folder / path, ec))
        Note("warning: the address " + WithoutUserinfo(address) + " is no http or https address, and there is no file " +
             (folder / path).string() + " (a file path is relative to the host folder)");
}

// A feed as a person reads it: its title, when it has one, and its address.
std::string FeedLabel(const PageFeed& feed, const Texts& texts) {
    std::string title = vardel::text::WellFormedUtf8(feed.title);
    title.resize(vardel::text::Utf8FitLength(title, 80));
    const std::string kind = feed.type == "application/atom+xml" ? "Atom" : "RSS";
    return (title.empty() ? std::string() : "\"" + texts.ToOutput(texts.FromUtf8(title)) + "\" ") + WithoutUserinfo(feed.address) +
           " (" + kind + ")";
}

// The address a new site keeps: an http or https address is looked at first,
// and a web page gives the first feed it names that can be a site's. -1 to go
// on (address set), else the exit status.
int AddressToKeep(std::string& address, const Texts& texts) {
    if (!vardel::platform::IsHttpAddress(address)) return -1;
    const AddressLook look = LookAtAddress(address, kLookTimeMs);
    if (!look.trouble.empty()) {
        Note("warning: cannot look at " + texts.ToOutput(WithoutUserinfo(address)) + " now (" + look.trouble +
             "): the site keeps the address as given");
        return -1;
    }
    if (look.utf16) {
        Note("warning: " + texts.ToOutput(WithoutUserinfo(address)) +
             " is in UTF-16, which newsmeter does not look into for feeds: the site keeps the address as given");
        return -1;
    }
    if (!look.webPage) return -1;
    const std::vector<PageFeed>& feeds = look.feeds;
    if (!look.HasUsableFeed())
        return Fail(kExitRefused,
                    texts.ToOutput(WithoutUserinfo(address)) + ": this is a web page, not a feed, and its head names no feed " +
                        (feeds.empty() ? std::string("(no <link rel=\"alternate\"> of type application/rss+xml or "
                                                     "application/atom+xml)")
                                       : "whose address a site can have (at most 255 bytes)") +
                        "; give the feed's own address; nothing changed");
    const PageFeed& usable = feeds[look.usable];
    std::string others;
    for (const PageFeed& feed : feeds)
        if (&feed != &usable) others += (others.empty() ? "" : ", ") + FeedLabel(feed, texts);
    Note(texts.ToOutput(WithoutUserinfo(address)) + " is a web page; the site keeps the feed it names" +
         (feeds.size() > 1 ? ", the first of " + std::to_string(feeds.size()) : std::string()) + ": " +
         FeedLabel(usable, texts) + (others.empty() ? std::string() : "; the others: " + others));
    address = usable.address;
    return -1;
}

// Why a name finds no site, with the first sites of the list (in the plug-in's
// code page, as the other refusals).
std::string UnknownSite(const SiteList& list, const std::string& name) {
    std::string known;
    const std::vector<Site>& sites = list.Sites();
    for (std::size_t i = 0; i < sites.size() && i < 20; ++i) known += (known.empty() ? "" : ", ") + sites[i].name;
    if (sites.size() > 20) known += ", ... (" + std::to_string(sites.size()) + " in all)";
    return "there is no site \"" + name + "\" in the list" +
           (known.empty() ? std::string(" (it is empty)") : " (sites: " + known + ")");
}

// Removes what a site of this name left behind that no site has now: its feed
// copy (the site list's stamps go with the edit). "" or the problem.
std::string RemoveLeftOverCopy(const SiteListFile& file, const std::string& name) {
    const std::string copy = file.FeedCopyOf(name);
    return copy.empty() ? std::string() : RemoveSharedFile(copy, "the feed copy");
}

int List(const std::string& folderArg, const Texts& texts) {
    fs::path folder;
    if (const int status = OpenFolder(folderArg, false, folder); status >= 0) return status;
    SiteListFile file(folder, texts.Page());
    if (const std::string problem = file.Read(); !problem.empty()) return Fail(kExitTrouble, problem);
    const std::vector<Site>& sites = file.List().Sites();
    if (sites.empty()) Note("no sites yet: newsmeter sites add NAME ADDRESS" + FolderInHint(folderArg));
    // Converted whole: tabs and line ends are the same in every code set.
    std::string lines;
    for (const Site& site : sites) lines += site.name + "\t" + WithoutUserinfo(site.address) + "\n";
    const std::string out = texts.ToOutput(lines);
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}

// A name the folder's list has already is refused before the address is
// looked at (the change checks it again under the lock). -1 to go on, else
// the exit status.
int RefuseTakenName(const std::string& folderArg, const std::string& name, const Texts& texts) {
    SiteListFile current{fs::path(folderArg), texts.Page()};
    if (!current.Read().empty()) return -1;  // said by the change
    if (const std::string why = current.List().WhyNotAName(name); !why.empty())
        return Fail(kExitRefused, texts.ToOutput(why) + "; nothing changed");
    return -1;
}

int Add(const std::string& nameArg, const std::string& addressArg, const std::string& folderArg, const Texts& texts) {
    const std::string name = texts.FromArgument(nameArg);
    std::string address = texts.FromArgument(addressArg);
    // What any list refuses is refused before the folder is made.
    for (const std::string& why : {SiteList("").WhyNotAName(name), SiteList::WhyNotAnAddress(address)})
        if (!why.empty()) return Fail(kExitRefused, texts.ToOutput(why) + "; nothing changed");
    if (const int status = RefuseTakenName(folderArg, name, texts); status >= 0) return status;
    if (const int status = AddressToKeep(address, texts); status >= 0) return status;
    fs::path folder;
    if (const int status = OpenFolder(folderArg, true, folder); status >= 0) return status;
    SiteListFile file(folder, texts.Page());
    std::string stepProblem;
    const ChangeOutcome outcome = file.Change([&](SiteList& list) {
        if (std::string why = list.WhyNotAName(name); !why.empty()) return why;
        if (list.Full())
            return "the list holds " + std::to_string(kMaxSites) + " sites, the most the plug-in keeps";
        // A copy under this name is an earlier site's, removed by hand or by a
        // run that was killed: the new site must not show its news.
        stepProblem = RemoveLeftOverCopy(file, name);
        if (!stepProblem.empty()) return stepProblem;
        list.Add(name, address);
        return std::string();
    });
    // A step beside the list that failed (a feed copy that cannot be removed)
    // stopped the edit: that is trouble, not a refusal.
    if (!stepProblem.empty()) return Fail(kExitTrouble, stepProblem + "; nothing changed");
    if (!Changed(outcome)) return NotChanged(outcome, texts);
    Note("added site \"" + texts.ToOutput(name) + "\" to " + file.Path());
    WarnAboutName(texts, name);
    WarnAboutAddress(folder, address);
    return 0;
}

// The meters of the folder's host profile that show the site (as their site or
// a merged one), said after its removal with what they show now.
void TellMetersOfRemovedSite(const fs::path& folder, const std::string& site, const Texts& texts) {
    HostProfile profile((folder / kDefaultProfile).string(), texts.Page());
    if (!profile.Read().empty() || !profile.Exists()) return;
    const std::string key = SiteMatchKey(site);
    std::string meters;
    std::size_t count = 0;
    for (const std::string& meter : profile.Meters()) {
        bool shows = SiteMatchKey(profile.Value(meter, "SiteName")) == key;
        for (const KeyValue& merged : ReadSelectionSettings(profile.Index(), meter).merge)
            shows = shows || SiteMatchKey(merged.value) == key;
        if (!shows) continue;
        meters += (meters.empty() ? "[" : ", [") + texts.ToOutput(meter) + "]";
        ++count;
    }
    if (count == 0) return;
    const bool one = count == 1;
    Note("warning: " + std::string(one ? "the meter " : "the meters ") + meters + (one ? " shows" : " show") +
         " this site: from now on " + (one ? "it is set up wrong and shows" : "they are set up wrong and show") +
         " an error in place of its news, until a site of the name is added again (newsmeter sites add NAME "
         "ADDRESS) or " + (one ? "the meter is" : "they are") +
         " changed or removed (newsmeter configure, newsmeter meters remove)");
}

int Remove(const std::string& nameArg, const std::string& folderArg, const Texts& texts) {
    fs::path folder;
    if (const int status = OpenFolder(folderArg, false, folder); status >= 0) return status;
    const std::string name = texts.FromArgument(nameArg);
    SiteListFile file(folder, texts.Page());
    std::string removed;
    const ChangeOutcome outcome = file.Change([&](SiteList& list) {
        const int site = list.Find(name);
        if (site < 0) return UnknownSite(list, name);
        removed = list.Sites()[static_cast<std::size_t>(site)].name;
        list.Remove(site);
        return std::string();
    });
    if (!Changed(outcome)) return NotChanged(outcome, texts);
    Note("removed site \"" + texts.ToOutput(removed) + "\" from " + file.Path());
    TellMetersOfRemovedSite(folder, removed, texts);
    // After the list: a run killed in between leaves a copy that no site has,
    // which a new site of the name removes before it is added.
    if (const std::string problem = RemoveLeftOverCopy(file, removed); !problem.empty())
        Note("warning: " + problem + "; a new site \"" + texts.ToOutput(removed) + "\" removes it when it is added");
    return 0;
}

// The feed copy of the old name under the new one as well (a second link to
// it, or a copy), before the list names the new one: a run killed at any step
// leaves the list with the old name and its copy or the new name and its copy.
// "" or the problem.
std::string ShareFeedCopy(const std::string& from, const std::string& to) {
    std::error_code ec;
    if (from.empty() || to.empty() || !fs::is_regular_file(from, ec)) return {};
    if (std::string problem = RemoveSharedFile(to, "the feed copy"); !problem.empty()) return problem;
    fs::create_hard_link(from, to, ec);
    if (!ec) return {};
    ec.clear();
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    return ec ? "cannot copy the feed copy " + from + " to " + to + " (" + ec.message() + ")" : std::string();
}

int Rename(const std::string& oldArg, const std::string& newArg, const std::string& folderArg, const Texts& texts) {
    fs::path folder;
    if (const int status = OpenFolder(folderArg, false, folder); status >= 0) return status;
    const std::string oldName = texts.FromArgument(oldArg);
    const std::string newName = texts.FromArgument(newArg);
    SiteListFile file(folder, texts.Page());
    // Checked once before the copy is touched, and again under the lock.
    const auto refusal = [&](const SiteList& list) {
        const int site = list.Find(oldName);
        if (site < 0) return UnknownSite(list, oldName);
        return list.WhyNotAName(newName, site);
    };
    if (const std::string problem = file.Read(); !problem.empty()) return Fail(kExitTrouble, problem);
    if (!file.Exists()) return Fail(kExitTrouble, "there is no site list " + file.Path() + "; nothing changed");
    if (const std::string why = refusal(file.List()); !why.empty())
        return Fail(kExitRefused, texts.ToOutput(why) + "; nothing changed");
    const std::string was = file.List().Sites()[static_cast<std::size_t>(file.List().Find(oldName))].name;
    const std::string oldCopy = file.FeedCopyOf(was);
    const std::string newCopy = file.FeedCopyOf(newName);
    const bool sameCopy = oldCopy == newCopy;
    std::error_code ec;
    const bool hadCopy = !oldCopy.empty() && fs::is_regular_file(oldCopy, ec);
    if (!sameCopy)
        if (const std::string problem = ShareFeedCopy(oldCopy, newCopy); !problem.empty())
            return Fail(kExitTrouble, problem + "; nothing changed");

    const ChangeOutcome outcome = file.Change([&](SiteList& list) {
        if (std::string why = refusal(list); !why.empty()) return why;
        list.Rename(list.Find(oldName), newName);
        return std::string();
    });
    if (!Changed(outcome)) {
        if (!sameCopy && !newCopy.empty()) RemoveSharedFile(newCopy, "the feed copy");
        return NotChanged(outcome, texts);
    }
    if (!sameCopy && hadCopy) {
        if (const std::string problem = RemoveSharedFile(oldCopy, "the feed copy"); !problem.empty())
            Note("warning: " + problem + "; a new site \"" + texts.ToOutput(was) + "\" removes it when it is added");
        else if (newCopy.empty())
            Note("the old feed copy " + oldCopy + " is removed: the new name keeps none");
    }
    Note("renamed site \"" + texts.ToOutput(was) + "\" to \"" + texts.ToOutput(newName) + "\" in " + file.Path() +
         "; meters that show \"" + texts.ToOutput(was) + "\" need the new name as their SiteName (newsmeter check" +
         FolderInHint(folderArg) + " lists them)");
    WarnAboutName(texts, newName);
    return 0;
}

int Set(const std::string& nameArg, const std::string& addressArg, const std::string& folderArg, const Texts& texts) {
    const std::string name = texts.FromArgument(nameArg);
    std::string address = texts.FromArgument(addressArg);
    if (const std::string why = SiteList::WhyNotAnAddress(address); !why.empty())
        return Fail(kExitRefused, texts.ToOutput(why) + "; nothing changed");
    if (const int status = AddressToKeep(address, texts); status >= 0) return status;
    fs::path folder;
    if (const int status = OpenFolder(folderArg, false, folder); status >= 0) return status;
    SiteListFile file(folder, texts.Page());
    std::string site, stepProblem;
    const ChangeOutcome outcome = file.Change([&](SiteList& list) {
        const int found = list.Find(name);
        if (found < 0) return UnknownSite(list, name);
        const Site& was = list.Sites()[static_cast<std::size_t>(found)];
        site = was.name;
        if (was.address == address) return std::string();
        // The copy is of the old address's feed: a run must not show it as the
        // new one's. It goes before the list names the new address, so that a
        // copy that cannot be removed leaves the site as it was, and a run
        // killed in between leaves the old address without a copy, which the
        // plug-in fetches anew.
        stepProblem = RemoveLeftOverCopy(file, site);
        if (!stepProblem.empty()) return stepProblem;
        list.SetAddress(found, address);
        return std::string();
    });
    if (!stepProblem.empty()) return Fail(kExitTrouble, stepProblem + "; nothing changed");
    if (!Changed(outcome)) return NotChanged(outcome, texts);
    if (outcome.result == ChangeResult::Unchanged)
        Note("site \"" + texts.ToOutput(site) + "\" has that address already; nothing changed");
    else
        Note("site \"" + texts.ToOutput(site) + "\" now has the address " +
             texts.ToOutput(WithoutUserinfo(address)) + " in " + file.Path());
    WarnAboutAddress(folder, address);
    return 0;
}

// What an import left out, said in one line per reason with the first few feeds.
class LeftOut {
public:
    void Add(const std::string& reason, const std::string& feed) {
        Reason& r = reasons_[reason];
        if (r.count++ < 3) r.examples += (r.examples.empty() ? "" : ", ") + feed;
        if (r.count == 1) order_.push_back(reason);
    }
    void Tell() const {
        for (const std::string& reason : order_) {
            const Reason& r = reasons_.at(reason);
            Note("left out " + std::to_string(r.count) + " feed(s): " + reason + " (" + r.examples +
                 (r.count > 3 ? ", ..." : "") + ")");
        }
    }

private:
    struct Reason {
        std::size_t count = 0;
        std::string examples;
    };
    std::unordered_map<std::string, Reason> reasons_;
    std::vector<std::string> order_;
};

int Import(const std::string& fileArg, const std::string& folderArg, const Texts& texts) {
    const SharedFileRead read = ReadSharedFile(fileArg, "the OPML file", kMaxOpmlBytes);
    if (read.state != FileState::Read) return Fail(kExitTrouble, read.problem + "; nothing changed");
    std::vector<FeedOutline> feeds;
    std::string error;
    if (!ReadOpml(read.bytes, feeds, error)) return Fail(kExitRefused, fileArg + ": " + error + "; nothing changed");
    if (feeds.empty()) return Fail(kExitRefused, fileArg + " lists no feeds (no outline with an xmlUrl); nothing changed");

    // What the list can take, worked out before the lock is taken.
    struct Candidate {
        std::string name, address, utf8Name;
    };
    std::vector<Candidate> candidates;
    LeftOut leftOut;
    for (const FeedOutline& feed : feeds) {
        const std::string address(vardel::text::TrimBlanks(texts.FromUtf8(feed.address)));
        const std::string quoted = "\"" + feed.name + "\"";
        if (!vardel::platform::IsHttpAddress(address))
            leftOut.Add("no http or https address", quoted + " " + WithoutUserinfo(feed.address));
        else if (const std::string why = SiteList::WhyNotAnAddress(address); !why.empty())
            leftOut.Add(why, quoted);
        else
            candidates.push_back({texts.FromUtf8(feed.name), address, feed.name});
    }

    fs::path folder;
    if (const int status = OpenFolder(folderArg, true, folder); status >= 0) return status;
    SiteListFile file(folder, texts.Page());
    std::vector<std::pair<std::string, std::string>> renamed;  // UTF-8 name in the file, name in the list
    std::size_t added = 0, known = 0, full = 0;
    std::string stepProblem;
    const ChangeOutcome outcome = file.Change([&](SiteList& list) {
        added = known = full = 0;
        renamed.clear();
        SiteNameFitter fitter(texts.Page());
        for (const Candidate& feed : candidates) {
            if (list.HasAddress(feed.address)) {
                ++known;
                continue;
            }
            if (list.Full()) {
                ++full;
                continue;
            }
            const std::string name = fitter.Fit(list, feed.name);
            stepProblem = RemoveLeftOverCopy(file, name);
            if (!stepProblem.empty()) return stepProblem;
            list.Add(name, feed.address);
            ++added;
            if (texts.ToUtf8(name) != feed.utf8Name) renamed.emplace_back(feed.utf8Name, name);
        }
        return std::string();
    });
    // A step beside the list that failed (a feed copy that cannot be removed)
    // stopped the edit: that is trouble, not a refusal.
    if (!stepProblem.empty()) return Fail(kExitTrouble, stepProblem + "; nothing changed");
    if (!Changed(outcome)) return NotChanged(outcome, texts);
    for (std::size_t i = 0; i < renamed.size() && i < 10; ++i)
        Note("\"" + renamed[i].first + "\" is named \"" + texts.ToOutput(renamed[i].second) + "\" in the list");
    if (renamed.size() > 10) Note("... and " + std::to_string(renamed.size() - 10) + " more named so");
    leftOut.Tell();
    if (full > 0)
        Note("left out " + std::to_string(full) + " feed(s): the list holds " + std::to_string(kMaxSites) +
             " sites, the most the plug-in keeps");
    Note("imported " + std::to_string(added) + " site(s) into " + file.Path() +
         (known > 0 ? "; " + std::to_string(known) + " whose address the list has already left out" : std::string()));
    return 0;
}

int Export(const std::string& folderArg, const Texts& texts) {
    fs::path folder;
    if (const int status = OpenFolder(folderArg, false, folder); status >= 0) return status;
    SiteListFile file(folder, texts.Page());
    if (const std::string problem = file.Read(); !problem.empty()) return Fail(kExitTrouble, problem);
    std::vector<FeedOutline> feeds;
    // A login in an address stays in the site list: an exported list goes to
    // other programs and people.
    for (const Site& site : file.List().Sites())
        feeds.push_back({texts.ToUtf8(site.name), WithoutUserinfo(texts.ToUtf8(site.address))});
    const std::string out = WriteOpml(feeds, "newsmeter sites of " + fs::absolute(folder).lexically_normal().string());
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}

// What an action is given: its arguments before FOLDER, and FOLDER.
struct ActionArgs {
    const std::vector<std::string>& operands;
    const std::string& folder;
    const Texts& texts;
};

// The actions, in the order of the usage: what each of their arguments is
// (nullptr: a file, which may be anything) for the refusals, and what runs them.
struct Action {
    Subcommand subcommand;
    const char* what[2];
    int (*run)(const ActionArgs&);
};

const Action kActions[] = {
    {{"list", 0, "newsmeter sites list [FOLDER]"}, {}, [](const ActionArgs& a) { return List(a.folder, a.texts); }},
    {{"add", 2, "newsmeter sites add NAME ADDRESS [FOLDER]"},
     {"a name", "an address"},
     [](const ActionArgs& a) { return Add(a.operands[0], a.operands[1], a.folder, a.texts); }},
    {{"remove", 1, "newsmeter sites remove NAME [FOLDER]"},
     {"a name"},
     [](const ActionArgs& a) { return Remove(a.operands[0], a.folder, a.texts); }},
    {{"rename", 2, "newsmeter sites rename OLD NEW [FOLDER]"},
     {"a name", "a name"},
     [](const ActionArgs& a) { return Rename(a.operands[0], a.operands[1], a.folder, a.texts); }},
    {{"set", 2, "newsmeter sites set NAME ADDRESS [FOLDER]"},
     {"a name", "an address"},
     [](const ActionArgs& a) { return Set(a.operands[0], a.operands[1], a.folder, a.texts); }},
    {{"import", 1, "newsmeter sites import FILE [FOLDER]"},
     {nullptr},
     [](const ActionArgs& a) { return Import(a.operands[0], a.folder, a.texts); }},
    {{"export", 0, "newsmeter sites export [FOLDER]"}, {}, [](const ActionArgs& a) { return Export(a.folder, a.texts); }},
};

const Option kSitesOptions[] = {
    kHelpRow,
};

std::string Usage() { return SubcommandsUsage(std::span<const Action>(kActions)) + kUsageText; }

}  // namespace

int RunSitesCommand(int argc, char** argv) {
    const OptionTable table{kSitesOptions, " for sites (see newsmeter sites --help)"};
    ParsedArguments parsed;
    if (const int status = ParseOptions(table, argc, argv, parsed,
                                        [](const GivenOption&) {
                                            std::fputs(Usage().c_str(), stdout);
                                            return kExitDone;
                                        });
        status >= 0)
        return status;
    std::vector<std::string>& args = parsed.operands;
    const Action* action = nullptr;
    if (const int status = PickSubcommand(std::span<const Action>(kActions), "sites", Usage(), args, action);
        status >= 0)
        return status;
    const Subcommand& shape = action->subcommand;
    std::string folder = FolderAfter(shape, args);
    if (const int status = TakeHostFolder(folder, shape.order); status >= 0) return status;
    for (std::size_t i = 0; i < shape.arguments; ++i)
        if (const int status = RefuseFolderInPlaceOf(args[i], action->what[i], shape.order); status >= 0)
            return status;
    // "sites add ADDRESS NAME": the two swapped.
    if (shape.arguments == 2 && action->what[1] && std::string_view(action->what[1]) == "an address")
        if (const int status = RefuseAddressInPlaceOf(args[0], action->what[0], shape.order); status >= 0)
            return status;
    const Texts texts;
    return action->run({args, folder, texts});
}

}  // namespace newsmeter
