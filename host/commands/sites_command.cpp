#include "host/commands/sites_command.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "files/plugin_files.h"
#include "host/files/host_folder.h"
#include "host/files/opml.h"
#include "host/files/site_list_file.h"
#include "host/plugin/session.h"
#include "host/plugin/text_codec.h"
#include "platform/linux/atomic_file.h"
#include "text/text.h"

namespace fs = std::filesystem;
namespace linux_layer = vardel::platform::linux_layer;

namespace newsmeter {
namespace {


const char kUsage[] =
    "usage: newsmeter sites list FOLDER\n"
    "       newsmeter sites add NAME ADDRESS FOLDER\n"
    "       newsmeter sites remove NAME FOLDER\n"
    "       newsmeter sites rename OLD NEW FOLDER\n"
    "       newsmeter sites import FILE FOLDER\n"
    "       newsmeter sites export FOLDER\n"
    "\n"
    "The plug-in's site list, FOLDER/plugins/Vardel/Vardel2.ini: one line per site,\n"
    "NAME=ADDRESS (an http or https address, or a file path relative to FOLDER).\n"
    "\n"
    "  list      every site: its name, a tab, its address\n"
    "  add       a new site at the end of the list; makes FOLDER and the list when\n"
    "            they are missing\n"
    "  remove    a site, with its download stamp\n"
    "  rename    a site, keeping its place, address, stamp and feed copy\n"
    "  import    the feeds of an OPML file (a feed reader's export; folders of\n"
    "            feeds included); names from text or title, made unique; a feed\n"
    "            whose address is in the list already is left out\n"
    "  export    the list as OPML 2.0 on standard output\n"
    "\n"
    "Names match as the plug-in matches them: without the blanks around them and\n"
    "in any letter case, so \"stadt\" and \"Stadt\" are one site; at most 100\n"
    "characters, no \"=\". Every other line of the file stays as it is.\n"
    "\n"
    "Exit status: 0 done; 1 a file or folder cannot be read or written; 2 wrong\n"
    "arguments; 4 refused (no such site, or a name that cannot be a site's),\n"
    "nothing changed.\n";

// Texts between the command line and the screen (the locale's code set, UTF-8
// in the C locale) and the file (the plug-in's code page).
class Texts {
public:
    Texts() : codec_(TextCodec::OfLocale()) {}
    std::string FromArgument(const std::string& arg) const {
        return codec_.ArgumentToPlugin(arg);
    }
    std::string FromUtf8(const std::string& utf8) const { return codec_.PluginCodePage().FromUtf8(utf8); }
    std::string ToOutput(const std::string& text) const { return codec_.PluginToOutput(text); }
    std::string ToUtf8(const std::string& text) const { return codec_.PluginToUtf8(text); }
    std::string FileName(const std::string& text) const { return codec_.PluginCodePage().FileName(text); }
    const vardel::text::CodePage& Page() const { return codec_.PluginCodePage(); }

private:
    TextCodec codec_;
};

// The site list of a host folder, read and written whole under the folder lock.
class SiteListFile {
public:
    explicit SiteListFile(const fs::path& folder) : folder_(folder), path_(SiteListIn(folder)) {}

    // Reads the file; a missing one is an empty list when missingIsEmpty.
    int Read(bool missingIsEmpty) {
        std::string content;
        const auto outcome = linux_layer::ReadWholeFile(path_.string(), content);
        if (outcome == linux_layer::ReadOutcome::Failed) return Fail(kExitTrouble, "cannot read the site list " + path_.string());
        if (outcome == linux_layer::ReadOutcome::Missing && !missingIsEmpty)
            return Fail(kExitTrouble, "there is no site list " + path_.string() +
                                          " (add a site first: newsmeter sites add NAME ADDRESS " + folder_.string() + ")");
        text_ = SiteListText(content);
        return -1;
    }
    int Write() {
        if (!linux_layer::ReplaceFileContent(path_.string(), text_.Text()))
            return Fail(kExitTrouble, "cannot write the site list " + path_.string());
        return -1;
    }
    SiteListText& text() { return text_; }
    const fs::path& path() const { return path_; }
    const fs::path& folder() const { return folder_; }

private:
    fs::path folder_;
    fs::path path_;
    SiteListText text_{""};
};

// The host folder given: it must exist, except for add and import, which make it.
int OpenFolder(const std::string& arg, bool make, fs::path& folder) {
    std::error_code ec;
    if (make) fs::create_directories(PluginFolderIn(arg), ec);
    if (ec) return Fail(kExitTrouble, "cannot make the folder " + PluginFolderIn(arg).string() + ": " + ec.message());
    if (!fs::is_directory(arg, ec)) return Fail(kExitTrouble, "the host folder " + arg + " does not exist or is no folder");
    folder = fs::path(arg);
    return -1;
}

void WarnAboutName(const Texts& texts, const std::string& name) {
    if (!vardel::files::IsFeedCopyName(name))
        Note("warning: the site \"" + texts.ToOutput(name) +
             "\" keeps no feed copy on disk (its name has \"/\", \"\\\", \"..\" or \":\", or is a device name such as "
             "CON): with IsDLF=1 it is downloaded whenever it is due");
}

void WarnAboutAddress(const fs::path& folder, const std::string& address) {
    const bool web = address.rfind("http://", 0) == 0 || address.rfind("https://", 0) == 0;
    if (web) return;
    std::string path = address;
    for (char& c : path)
        if (c == '\\') c = '/';
    std::error_code ec;
    if (!fs::exists(folder / path, ec))
        Note("warning: the address " + address + " is no http or https address, and there is no file " +
             (folder / path).string() + " (a file path is relative to the host folder)");
}

int List(const std::string& folderArg, const Texts& texts) {
    fs::path folder;
    if (const int status = OpenFolder(folderArg, false, folder); status >= 0) return status;
    SiteListFile file(folder);
    if (const int status = file.Read(true); status >= 0) return status;
    const std::vector<SiteLine> sites = file.text().Sites();
    if (sites.empty()) Note("no sites yet: newsmeter sites add NAME ADDRESS " + folderArg);
    for (const SiteLine& site : sites) {
        const std::string line = texts.ToOutput(site.name) + "\t" + texts.ToOutput(site.address) + "\n";
        std::fputs(line.c_str(), stdout);
    }
    return 0;
}

int Add(const std::string& nameArg, const std::string& addressArg, const std::string& folderArg, const Texts& texts) {
    fs::path folder;
    if (const int status = OpenFolder(folderArg, true, folder); status >= 0) return status;
    const std::string name(vardel::text::TrimBlanks(texts.FromArgument(nameArg)));
    const std::string address(vardel::text::TrimBlanks(texts.FromArgument(addressArg)));
    if (address.empty() || address.find_first_of("\r\n") != std::string::npos)
        return Fail(kExitRefused, "a site needs an address of one line (an http or https address, or a file path)");
    SiteListFile file(folder);
    const linux_layer::FolderLock lock(file.path().string());
    if (const int status = file.Read(true); status >= 0) return status;
    if (const std::string why = file.text().WhyNotAName(name); !why.empty())
        return Fail(kExitRefused, texts.ToOutput(why) + "; nothing changed");
    file.text().Add(name, address);
    if (const int status = file.Write(); status >= 0) return status;
    Note("added site \"" + texts.ToOutput(name) + "\" to " + file.path().string());
    WarnAboutName(texts, name);
    WarnAboutAddress(folder, address);
    return 0;
}

int UnknownSite(const SiteListText& list, const std::string& name, const Texts& texts) {
    std::string known;
    for (const SiteLine& site : list.Sites()) known += (known.empty() ? "" : ", ") + texts.ToOutput(site.name);
    return Fail(kExitRefused, "there is no site \"" + texts.ToOutput(name) + "\" in the list" +
                                  (known.empty() ? std::string(" (it is empty)") : " (sites: " + known + ")") +
                                  "; nothing changed");
}

int Remove(const std::string& nameArg, const std::string& folderArg, const Texts& texts) {
    fs::path folder;
    if (const int status = OpenFolder(folderArg, false, folder); status >= 0) return status;
    const std::string name = texts.FromArgument(nameArg);
    SiteListFile file(folder);
    const linux_layer::FolderLock lock(file.path().string());
    if (const int status = file.Read(false); status >= 0) return status;
    const int site = file.text().Find(name);
    if (site < 0) return UnknownSite(file.text(), name, texts);
    const std::string removed = file.text().Sites()[static_cast<std::size_t>(site)].name;
    file.text().Remove(site);
    if (const int status = file.Write(); status >= 0) return status;
    Note("removed site \"" + texts.ToOutput(removed) + "\" from " + file.path().string());
    return 0;
}

// The feed copy follows the site's new name; an unsafe name keeps none.
void MoveFeedCopy(const fs::path& folder, const std::string& oldName, const std::string& newName, const Texts& texts) {
    if (!vardel::files::IsFeedCopyName(oldName)) return;
    const fs::path from = PluginFolderIn(folder) / texts.FileName(oldName + ".xml");
    std::error_code ec;
    if (!fs::exists(from, ec)) return;
    if (!vardel::files::IsFeedCopyName(newName)) {
        Note("warning: the new name keeps no feed copy; the old copy " + from.string() + " stays as it was");
        return;
    }
    const fs::path to = PluginFolderIn(folder) / texts.FileName(newName + ".xml");
    fs::rename(from, to, ec);
    if (ec) Note("warning: cannot move the feed copy " + from.string() + " to " + to.string() + ": " + ec.message());
}

int Rename(const std::string& oldArg, const std::string& newArg, const std::string& folderArg, const Texts& texts) {
    fs::path folder;
    if (const int status = OpenFolder(folderArg, false, folder); status >= 0) return status;
    const std::string oldName = texts.FromArgument(oldArg);
    const std::string newName(vardel::text::TrimBlanks(texts.FromArgument(newArg)));
    SiteListFile file(folder);
    const linux_layer::FolderLock lock(file.path().string());
    if (const int status = file.Read(false); status >= 0) return status;
    const int site = file.text().Find(oldName);
    if (site < 0) return UnknownSite(file.text(), oldName, texts);
    if (const std::string why = file.text().WhyNotAName(newName, site); !why.empty())
        return Fail(kExitRefused, texts.ToOutput(why) + "; nothing changed");
    const std::string was = file.text().Sites()[static_cast<std::size_t>(site)].name;
    file.text().Rename(site, newName);
    if (const int status = file.Write(); status >= 0) return status;
    MoveFeedCopy(folder, was, newName, texts);
    Note("renamed site \"" + texts.ToOutput(was) + "\" to \"" + texts.ToOutput(newName) + "\" in " +
         file.path().string() + "; meters that show \"" + texts.ToOutput(was) +
         "\" need the new name as their SiteName (newsmeter check " + folderArg + " lists them)");
    return 0;
}

// A name from a feed reader made fit for the list: one line, no "=", no start
// that makes a comment or a section, at most 100 characters; unique with " (2)",
// " (3)", ... where another site has it.
std::string FitName(const SiteListText& list, const std::string& given, const Texts& texts) {
    std::string name;
    for (char c : given) name += c == '=' ? '-' : c;
    while (!name.empty() && (name.front() == ';' || name.front() == '[' || name.front() == ' ')) name.erase(0, 1);
    if (name.empty()) name = "Feed";
    std::string candidate(texts.Page().Cut(name, kSiteNameCapacity));
    for (int n = 2; !list.WhyNotAName(candidate).empty() && n < 10000; ++n) {
        const std::string suffix = " (" + std::to_string(n) + ")";
        candidate = std::string(texts.Page().Cut(name, kSiteNameCapacity - suffix.size())) + suffix;
    }
    return candidate;
}

int Import(const std::string& fileArg, const std::string& folderArg, const Texts& texts) {
    std::string content;
    const auto read = linux_layer::ReadWholeFile(fileArg, content);
    if (read != linux_layer::ReadOutcome::Read) return Fail(kExitTrouble, "cannot read " + fileArg);
    std::vector<FeedOutline> feeds;
    std::string error;
    if (!ReadOpml(content, feeds, error)) return Fail(kExitRefused, fileArg + ": " + error + "; nothing changed");
    if (feeds.empty()) return Fail(kExitRefused, fileArg + " lists no feeds (no outline with an xmlUrl); nothing changed");

    fs::path folder;
    if (const int status = OpenFolder(folderArg, true, folder); status >= 0) return status;
    SiteListFile file(folder);
    const linux_layer::FolderLock lock(file.path().string());
    if (const int status = file.Read(true); status >= 0) return status;
    int added = 0, known = 0;
    for (const FeedOutline& feed : feeds) {
        const std::string address = texts.FromUtf8(feed.address);
        bool there = false;
        for (const SiteLine& site : file.text().Sites()) there = there || site.address == address;
        if (there) {
            ++known;
            continue;
        }
        const std::string name = FitName(file.text(), texts.FromUtf8(feed.name), texts);
        file.text().Add(name, address);
        ++added;
        if (texts.ToUtf8(name) != feed.name)
            Note("\"" + feed.name + "\" is named \"" + texts.ToOutput(name) + "\" in the list");
    }
    if (added > 0)
        if (const int status = file.Write(); status >= 0) return status;
    Note("imported " + std::to_string(added) + " site(s) into " + file.path().string() +
         (known > 0 ? "; " + std::to_string(known) + " whose address the list has already left out" : std::string()));
    return 0;
}

int Export(const std::string& folderArg, const Texts& texts) {
    fs::path folder;
    if (const int status = OpenFolder(folderArg, false, folder); status >= 0) return status;
    SiteListFile file(folder);
    if (const int status = file.Read(true); status >= 0) return status;
    std::vector<FeedOutline> feeds;
    for (const SiteLine& site : file.text().Sites()) feeds.push_back({texts.ToUtf8(site.name), texts.ToUtf8(site.address)});
    const std::string out = WriteOpml(feeds, "newsmeter sites of " + fs::absolute(folder).lexically_normal().string());
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}

}  // namespace

int RunSitesCommand(int argc, char** argv) {
    std::vector<std::string> args(argv + 2, argv + argc);
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    const Texts texts;
    const std::string action = args.empty() ? "" : args[0];
    const std::size_t n = args.size();
    if (action == "list" && n == 2) return List(args[1], texts);
    if (action == "add" && n == 4) return Add(args[1], args[2], args[3], texts);
    if (action == "remove" && n == 3) return Remove(args[1], args[2], texts);
    if (action == "rename" && n == 4) return Rename(args[1], args[2], args[3], texts);
    if (action == "import" && n == 3) return Import(args[1], args[2], texts);
    if (action == "export" && n == 2) return Export(args[1], texts);
    std::fputs(kUsage, stderr);
    return kExitUsage;
}

}  // namespace newsmeter
