/*
 * Fake XML and HTTP components for tests. FakeComponents hands out documents and requests that
 * share one FakeWorld, and each object appends every call it gets to world.calls, tagged with its
 * number, so a test can compare the log with the sequences the CallList helpers build. Loads and
 * sends answer from the world's resources and responses, after noting the time limit in force,
 * running the onNetwork hook and taking the address's transfer report. A loaded document answers
 * queries through a real platform document parsed from the same XML.
 */
#include "support/fake_components.h"

#include "platform/services.h"

namespace vardel::testing {
namespace {

std::string Flag(bool value) { return value ? "true" : "false"; }

// Falls back to an empty report, so a load of an unknown address does not keep the previous
// address's report.
void NoteTransfer(FakeWorld& world, std::string_view address) {
    const auto found = world.transfers.find(std::string(address));
    world.lastTransfer = found == world.transfers.end() ? platform::TransferReport{} : found->second;
}

class FakeDocument final : public platform::XmlDocument {
public:
    FakeDocument(std::shared_ptr<FakeWorld> world, int id) : world_(std::move(world)), id_(id) {}

    const std::string& Xml() const { return xml_; }

    void SetValidateOnParse(bool value) override { Record("VALIDATEONPARSE " + Flag(value)); }
    void SetAsync(bool value) override { Record("ASYNC " + Flag(value)); }
    void SetResolveExternals(bool value) override { Record("RESOLVEEXTERNALS " + Flag(value)); }

    // The call, the time limit and the network hook are noted before the lookup, even for unknown
    // addresses. A missing resource fails with the not-found code; a resource whose code is not
    // kParsedWithoutError fails with its own code and reason.
    bool Load(std::string_view urlOrPath) override {
        Record("LOAD " + std::string(urlOrPath));
        world_->timeLimitAtLoad.push_back(world_->timeLimit);
        if (world_->onNetwork) world_->onNetwork();
        NoteTransfer(*world_, urlOrPath);
        auto found = world_->resources.find(std::string(urlOrPath));
        if (found == world_->resources.end()) {
            Fail({platform::kObjectNotFound, "The system cannot locate the object specified.\r\n"});
            return false;
        }
        if (found->second.code != platform::kParsedWithoutError) {
            Fail({found->second.code, found->second.reason});
            return false;
        }
        Parsed(found->second.xml);
        return true;
    }

    // The fake's notion of well-formed: the text starts with markup.
    bool LoadXml(std::string_view text) override {
        Record("LOADXML " + std::string(text));
        world_->timeLimitAtLoad.push_back(world_->timeLimit);
        // Example: " \n<a/>" finds '<' at 2 and parses, while an empty, blank or letter-first text
        // fails. Unlike Load, this runs no network hook and notes no transfer.
        const auto first = text.find_first_not_of(" \t\r\n");
        if (first == std::string_view::npos || text[first] != '<') {
            Fail({-1072896682, "Invalid at the top level of the document.\r\n"});
            return false;
        }
        Parsed(std::string(text));
        return true;
    }

    platform::ParseError GetParseError() override {
        Record("PARSEERROR");
        return error_;
    }

    // With saveFails set nothing is stored. Otherwise the XML also becomes a resource under the
    // path, so a later Load of that path finds it.
    bool Save(std::string_view path) override {
        Record("SAVE " + std::string(path));
        if (world_->saveFails) return false;
        world_->saved[std::string(path)] = xml_;
        world_->resources[std::string(path)] = FakeResource::Feed(xml_);
        return true;
    }

    // Before a successful load, or when the XML does not parse on the platform, these answer null
    // or empty.
    platform::NodeRef DocumentElement() override { return Real() ? real_->DocumentElement() : nullptr; }
    std::string Text() override { return Real() ? real_->Text() : std::string(); }
    std::string GetAttribute(std::string_view name) override {
        return Real() ? real_->GetAttribute(name) : std::string();
    }
    platform::NodeListRef GetElementsByTagName(std::string_view name) override {
        return Real() ? real_->GetElementsByTagName(name) : nullptr;
    }
    platform::NodeListRef SelectNodes(std::string_view pattern) override {
        return Real() ? real_->SelectNodes(pattern) : nullptr;
    }
    platform::NodeRef SelectSingleNode(std::string_view pattern) override {
        return Real() ? real_->SelectSingleNode(pattern) : nullptr;
    }

private:
    void Record(const std::string& call) { world_->calls.push_back("#" + std::to_string(id_) + " " + call); }
    // Queries after a failed load answer empty, even if an earlier load succeeded.
    void Fail(platform::ParseError error) {
        error_ = std::move(error);
        xml_.clear();
        real_.reset();
        parsed_ = false;
    }
    // Dropping the real document makes the next query parse the new XML instead of answering from
    // the old one.
    void Parsed(std::string xml) {
        error_ = {};
        xml_ = std::move(xml);
        real_.reset();
        parsed_ = true;
    }
    // The platform's document with the same XML, made at the first query.
    platform::XmlDocument* Real() {
        if (!parsed_) return nullptr;
        if (!real_) {
            // Taken from DefaultServices, so the real document comes from the platform even while
            // these fakes are installed.
            real_ = platform::DefaultServices().components->CreateXmlDocument();
            if (real_ && !real_->LoadXml(xml_)) real_.reset();
            if (!real_) parsed_ = false;  // nothing to ask; don't try again
        }
        return real_.get();
    }

    std::shared_ptr<FakeWorld> world_;
    int id_;
    platform::ParseError error_;
    std::string xml_;
    bool parsed_ = false;
    platform::DocumentRef real_;
};

// Open only keeps the URL. Send looks it up in the world's responses, and an unknown URL gives an
// empty response text.
class FakeRequest final : public platform::HttpRequest {
public:
    FakeRequest(std::shared_ptr<FakeWorld> world, int id) : world_(std::move(world)), id_(id) {}

    void Open(std::string_view method, std::string_view url, bool async) override {
        Record("OPEN " + std::string(method) + " " + std::string(url) + " " + Flag(async));
        url_ = url;
    }
    void SetRequestHeader(std::string_view name, std::string_view value) override {
        Record("SETREQUESTHEADER " + std::string(name) + " " + std::string(value));
    }
    void Send() override {
        Record("SEND");
        world_->timeLimitAtLoad.push_back(world_->timeLimit);
        if (world_->onNetwork) world_->onNetwork();
        NoteTransfer(*world_, url_);
        auto found = world_->responses.find(url_);
        response_ = found == world_->responses.end() ? std::string() : found->second;
    }
    std::string ResponseText() override {
        Record("RESPONSETEXT");
        return response_;
    }

private:
    void Record(const std::string& call) { world_->calls.push_back("#" + std::to_string(id_) + " " + call); }

    std::shared_ptr<FakeWorld> world_;
    int id_;
    std::string url_;
    std::string response_;
};

}  // namespace

FakeComponents::FakeComponents() : world_(std::make_shared<FakeWorld>()) {}

// Documents and requests share one counter, so a document made after request #1 is #2. With
// xmlAvailable false nothing is made and the log notes the failure.
platform::DocumentRef FakeComponents::CreateXmlDocument() {
    if (!world_->xmlAvailable) {
        world_->calls.push_back("new xmldom failed");
        return nullptr;
    }
    const int id = world_->nextObject++;
    world_->calls.push_back("new xmldom #" + std::to_string(id));
    return std::make_shared<FakeDocument>(world_, id);
}

std::unique_ptr<platform::HttpRequest> FakeComponents::CreateHttpRequest() {
    if (!world_->httpAvailable) {
        world_->calls.push_back("new xmlhttp failed");
        return nullptr;
    }
    const int id = world_->nextObject++;
    world_->calls.push_back("new xmlhttp #" + std::to_string(id));
    return std::make_unique<FakeRequest>(world_, id);
}

// Keeps the latest limit for loads to note, and clears lastTransfer so an earlier transfer's
// report does not carry over.
void FakeComponents::LimitLoadTime(std::uint32_t milliseconds) {
    world_->timeLimitsSet.push_back(milliseconds);
    world_->timeLimit = milliseconds;
    world_->lastTransfer = {};
}

// Empty for a null document or one these fakes did not make.
std::string FakeComponents::XmlOf(const platform::DocumentRef& document) {
    const auto* fake = dynamic_cast<const FakeDocument*>(document.get());
    return fake ? fake->Xml() : std::string();
}

CallList operator+(CallList a, const CallList& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The log of a direct load by document doc: set up, load, then read the parse error, each entry
// with the "#doc " prefix that Record adds.
CallList DirectLoadCalls(int doc, const std::string& address) {
    const std::string d = "#" + std::to_string(doc) + " ";
    return {"new xmldom #" + std::to_string(doc), d + "VALIDATEONPARSE false", d + "ASYNC false",
            d + "RESOLVEEXTERNALS false", d + "LOAD " + address, d + "PARSEERROR"};
}

CallList HttpRequestCalls(int request, const std::string& address) {
    const std::string r = "#" + std::to_string(request) + " ";
    return {"new xmlhttp #" + std::to_string(request), r + "OPEN Get " + address + " false",
            r + "SETREQUESTHEADER Get TarnAgent", r + "SEND", r + "RESPONSETEXT"};
}

// Unlike a direct load, parsing a response sets no validation and never reads the parse error.
CallList ParseResponseCalls(int doc, const std::string& response) {
    const std::string d = "#" + std::to_string(doc) + " ";
    return {"new xmldom #" + std::to_string(doc), d + "ASYNC false", d + "RESOLVEEXTERNALS false",
            d + "LOADXML " + response};
}

CallList CopyLoadCalls(int doc, const std::string& path) {
    // The same members as the direct load; what differs is the path.
    return DirectLoadCalls(doc, path);
}

// Title and link go into the markup unescaped, so they must already be valid XML text.
std::string OneItemFeed(const std::string& title, const std::string& link) {
    return "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Channel</title>"
           "<item><title>" + title + "</title><link>" + link + "</link></item></channel></rss>";
}

}  // namespace vardel::testing
