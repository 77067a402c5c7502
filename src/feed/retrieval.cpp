// Getting a site's feed: straight from its address through the XML document
// component, by an explicit HTTP request when that load fails, and from the feed
// copy on disk. Every component call runs whatever the previous one gave; only the
// final parse outcome decides.
#include "feed/retrieval.h"

#include <memory>
#include <set>
#include <string>
#include <utility>

#include "config/instance_settings.h"
#include "config/site_table.h"
#include "files/plugin_files.h"
#include "platform/components.h"
#include "platform/services.h"
#include "text/number.h"
#include "text/text.h"

namespace vardel::feed {

using platform::DocumentRef;
using platform::HttpRequest;
using platform::ParseError;
using platform::XmlDocument;

namespace {

// The request as the plug-in has always sent it: the method text doubles as the
// name of the one added header line.
constexpr char kMethod[] = "Get";
constexpr char kAgent[] = "TarnAgent";
// Open's async flag: off, Send returns once the answer is in.
constexpr bool kAsynchronous = false;

// One site's fetch, the direct load and the HTTP fallback together, ends within
// this time; so does reading a feed copy.
constexpr std::uint32_t kSiteFetchTimeLimitMs = 30'000;

constexpr char kComponentMissing[] = "Komponente ist nicht installiert oder registriert.";
constexpr char kComponentMissingCaption[] = "Abbruch ...";
// The feed copy messages have no caption of their own; the plug-in's name tells
// the user where they come from.
constexpr char kCopyMessageCaption[] = "Vardel2";
constexpr char kCopyComponentMissing[] = "f1";
constexpr char kCopyLoadFailed[] = "f2--> Nr: ";
constexpr char kCopyNameRefused[] =
    "Keine Kopie des Feeds auf der Platte: ein Seitenname mit \\, /, : oder .. "
    "oder ein Name wie CON, NUL, COM1 kann keine Datei in plugins\\Vardel\\ benennen.\r";

// Site numbers reach us from the cycle as resolved indexes; anything else names
// no record and is left alone.
config::SiteEntry* SiteRecord(std::int32_t site) {
    return config::IsSiteNumber(site) ? &config::SiteTable()[static_cast<std::size_t>(site)] : nullptr;
}

// The sites whose message box is open now, by trimmed name. A box's message
// loop lets the host in again, and another instance's cycle of the same site
// would stack a second box on the first; it shows none while one is open.
std::set<std::string>& SitesWithOpenBox() {
    static auto& sites = *new std::set<std::string>;  // never destroyed: a box may outlive the statics
    return sites;
}

class OpenBoxMark {
public:
    explicit OpenBoxMark(std::string site) : site_(std::move(site)) { SitesWithOpenBox().insert(site_); }
    ~OpenBoxMark() { SitesWithOpenBox().erase(site_); }
    OpenBoxMark(const OpenBoxMark&) = delete;
    OpenBoxMark& operator=(const OpenBoxMark&) = delete;

private:
    std::string site_;
};

// Shows a message about the site, unless one about it is open already.
void ShowSiteMessage(std::int32_t site, const std::string& message, const char* caption, platform::MessageIcon icon) {
    std::string name;
    if (config::SiteEntry* entry = SiteRecord(site)) name = std::string(text::TrimBlanks(entry->Name.View()));
    if (SitesWithOpenBox().count(name) != 0) return;
    const OpenBoxMark open(name);
    platform::Services().messageBox->Show(message, caption, icon);
}

// Replaces the site's document; the previous one is released unless an
// extraction still holds it.
void InstallDocument(std::int32_t site, const DocumentRef& document) {
    if (config::SiteEntry* entry = SiteRecord(site)) entry->FeedDocument = document;
}

// The site's feed copy path, or empty when the site's name cannot name a file
// in the plug-in's folder; the first time for each site the user is told so.
std::string UsableCopyPath(std::int32_t site) {
    std::string path = FeedCopyPath(site);
    config::SiteEntry* entry = SiteRecord(site);
    if (path.empty() && entry && !entry->CopyRefusalShown) {
        entry->CopyRefusalShown = true;
        ShowSiteMessage(site, kCopyNameRefused + std::string(text::TrimBlanks(entry->Name.View())),
                        kCopyMessageCaption, platform::MessageIcon::None);
    }
    return path;
}

// Disk-copy mode keeps every downloaded feed on disk and holds off the next
// download. The outcome of SAVE is not examined: a copy that cannot be written
// (folder missing, file locked, a name that keeps no copy) still counts as a
// download.
void KeepCopyAndStamp(std::int32_t site, XmlDocument& document) {
    const std::string path = UsableCopyPath(site);
    if (!path.empty()) document.Save(path);
    config::StampSiteDownload(site);
}

constexpr char kParsed[] = "parsed";
constexpr char kWebPage[] = "a web page";
constexpr char kNoHttpRequest[] = "the HTTP request component is missing";
constexpr char kNoXmlDocument[] = "the XML document component is missing";

void Tell(FetchOutcome* outcome, FetchOutcome::Kind kind, std::int32_t status, std::string reason) {
    if (outcome) *outcome = FetchOutcome{kind, status, std::move(reason)};
}

// A transfer that brought no feed: an answer other than success, or none at
// all. The parser's reason stands in when the transfer says nothing itself. A
// redirect that was not followed to its end (too many, a loop, an endless body)
// is told by the transfer's reason, not by its status.
void TellFailedTransfer(FetchOutcome* outcome, const platform::TransferReport& transfer,
                        const std::string& parserReason) {
    const bool redirectCut =
        transfer.status >= 300 && transfer.status < 400 && !transfer.completed && !transfer.error.empty();
    if (transfer.status >= 300 && !redirectCut) {
        Tell(outcome, FetchOutcome::Kind::HttpStatus, transfer.status, transfer.reasonPhrase);
    } else if (!transfer.error.empty()) {
        Tell(outcome, FetchOutcome::Kind::TransportError, transfer.status, transfer.error);
    } else {
        Tell(outcome, FetchOutcome::Kind::TransportError, transfer.status, parserReason);
    }
}

// A load that did not parse: a file (nothing went over the network) that is
// missing or not well-formed, or a transfer whose answer was no feed.
void TellFailedLoad(FetchOutcome* outcome, const platform::TransferReport& transfer, const ParseError& error) {
    if (!transfer.made) {
        const bool missing = error.code == platform::kObjectNotFound || error.code == platform::kResourceNotFound;
        Tell(outcome, missing ? FetchOutcome::Kind::TransportError : FetchOutcome::Kind::NotWellFormed, 0,
             error.reason);
    } else if (transfer.completed && (transfer.status < 300 || transfer.storedBody)) {
        // A body arrived, fresh or the stored one that a 304 confirmed: the
        // document is what failed, whatever the revalidation answered.
        Tell(outcome, FetchOutcome::Kind::NotWellFormed, transfer.status, error.reason);
    } else {
        TellFailedTransfer(outcome, transfer, error.reason);
    }
}

// A parsed document is installed whatever it is; the one whose root element is
// "html" (an XHTML page, in any namespace) is told as a web page, not a feed,
// so that the host says so instead of showing an empty meter as fine. The root
// is looked at only when someone listens: without a listener the components see
// the calls they always saw.
void TellParsed(FetchOutcome* outcome, std::int32_t status, XmlDocument& document) {
    if (!outcome) return;
    if (document.SelectSingleNode("/html"))
        Tell(outcome, FetchOutcome::Kind::NotAFeed, status, kWebPage);
    else
        Tell(outcome, FetchOutcome::Kind::Parsed, status, kParsed);
}

}  // namespace

std::string FeedCopyPath(std::int32_t site) {
    const config::SiteEntry* entry = SiteRecord(site);
    return files::FeedCopyPath(entry ? text::TrimBlanks(entry->Name.View()) : std::string_view());
}

bool HttpFetch(std::string_view address, std::int16_t site, FetchOutcome* outcome) {
    if (!SiteRecord(site)) return false;
    const platform::ServiceSet& services = platform::Services();

    std::unique_ptr<HttpRequest> request = services.components->CreateHttpRequest();
    if (!request) {
        Tell(outcome, FetchOutcome::Kind::TransportError, 0, kNoHttpRequest);
        ShowSiteMessage(site, kComponentMissing, kComponentMissingCaption, platform::MessageIcon::Stop);
        return false;
    }
    request->Open(kMethod, address, kAsynchronous);
    request->SetRequestHeader(kMethod, kAgent);
    request->Send();
    // The component hands the text over in the ANSI code page, so characters the
    // code page lacks have already become its default character, and the parser
    // below gets the text back from that code page.
    const std::string response = request->ResponseText();
    const platform::TransferReport transfer = services.components->LastTransfer();

    DocumentRef document = services.components->CreateXmlDocument();
    if (!document) {
        Tell(outcome, FetchOutcome::Kind::TransportError, transfer.status, kNoXmlDocument);
        return false;
    }
    document->SetAsync(false);
    // Not one of the component's defaults we otherwise keep here: a feed from the
    // network must never make us fetch external entities or DTDs.
    document->SetResolveExternals(false);
    if (!document->LoadXml(response)) {
        // The parser's reason is asked for only when someone listens: without a
        // listener the components see the calls they always saw.
        if (outcome) TellFailedLoad(outcome, transfer, document->GetParseError());
        return false;
    }

    TellParsed(outcome, transfer.status, *document);
    InstallDocument(site, document);
    if (config::IsDLF == 1) KeepCopyAndStamp(site, *document);
    return true;
}

bool DownloadFeed(std::int16_t site, FetchOutcome* outcome) {
    const config::SiteEntry* entry = SiteRecord(site);
    if (!entry) return false;
    const std::string address = entry->Address.Str();

    platform::ComponentFactory& components = *platform::Services().components;
    DocumentRef document = components.CreateXmlDocument();
    if (!document) {
        Tell(outcome, FetchOutcome::Kind::TransportError, 0, kNoXmlDocument);
        return false;
    }
    const platform::LoadTimeLimit limit(components, kSiteFetchTimeLimitMs);
    document->SetValidateOnParse(false);
    document->SetAsync(false);
    // The component's default would fetch external entities of whatever the
    // address delivers; we never let it.
    document->SetResolveExternals(false);
    document->Load(address);
    const platform::TransferReport transfer = components.LastTransfer();

    const ParseError error = document->GetParseError();
    if (error.code == platform::kResourceNotFound) {
        // Unreachable: no HTTP attempt; in disk-copy mode the stamp holds off the
        // next attempt as a download would.
        TellFailedLoad(outcome, transfer, error);
        if (config::IsDLF == 1) config::StampSiteDownload(site);
        return false;
    }
    if (error.code != platform::kParsedWithoutError) {
        if (HttpFetch(address, site, outcome)) return true;
        // Only an address that went over the network has a request worth
        // telling of; for a file, the load's own failure is the news.
        if (!transfer.made) TellFailedLoad(outcome, transfer, error);
        return false;
    }

    TellParsed(outcome, transfer.status, *document);
    InstallDocument(site, document);
    if (config::IsDLF == 1) KeepCopyAndStamp(site, *document);
    return true;
}

void LoadFeedCopy(std::int32_t site) {
    if (!SiteRecord(site)) return;
    const platform::ServiceSet& services = platform::Services();
    const std::string path = UsableCopyPath(site);
    if (path.empty()) return;  // the site keeps no copy: nothing to read back

    DocumentRef document = services.components->CreateXmlDocument();
    if (!document) {
        ShowSiteMessage(site, kCopyComponentMissing, kCopyMessageCaption, platform::MessageIcon::None);
        return;
    }
    document->SetValidateOnParse(false);
    document->SetAsync(false);
    document->SetResolveExternals(false);
    {
        const platform::LoadTimeLimit limit(*services.components, kSiteFetchTimeLimitMs);
        document->Load(path);
    }

    const ParseError error = document->GetParseError();
    if (error.code != platform::kParsedWithoutError) {
        std::string message = kCopyLoadFailed;
        message += text::IntegerToText(error.code);
        message += '\r';
        message += error.reason;
        message += '\r';
        message += '|';
        message += platform::SystemFileName(path);
        ShowSiteMessage(site, message, kCopyMessageCaption, platform::MessageIcon::None);
        return;
    }

    config::SiteEntry& entry = *SiteRecord(site);
    entry.FeedDocument = document;
    config::StampNextRefresh(entry, services.clock->TickCount(), entry.RefreshMinutes);
}

}  // namespace vardel::feed
