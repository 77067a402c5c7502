// The XML document and HTTP request components of Windows, created by ProgID and
// called late-bound by upper-case member name. Numbers go in as doubles (Boolean
// flags as 0.0 and 1.0), texts as BSTRs converted from and back to the ANSI code
// page. A failed call, a null or an empty result gives null, "" or 0.
//
// The components take any time and any size: while a time limit is in force,
// LOAD, LOADXML and SEND run within it (load_time.h), and what goes into them
// and comes out of them is held to the limits of platform/feed_limits.h
// (document_checks.h). A load the layer ends or refuses fails as the Linux layer
// fails it, with its codes and words.
#include <cctype>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/addresses.h"
#include "platform/components.h"
#include "platform/feed_limits.h"
#include "platform/windows/ansi_text.h"
#include "platform/windows/automation_components.h"
#include "platform/windows/dispatch.h"
#include "platform/windows/document_checks.h"
#include "platform/windows/file_replacement.h"
#include "platform/windows/http_fetch.h"
#include "platform/windows/load_time.h"
#include "platform/windows/windows_layer.h"

namespace vardel::platform::windows_layer {
namespace {

constexpr const wchar_t* kXmlDocumentProgId = L"Microsoft.xmldom";
constexpr const wchar_t* kHttpRequestProgId = L"MSXML2.XMLHTTP";

// Why an address was not fetched while an earlier fetch of it still runs on
// (load_time.h).
constexpr char kEarlierFetchRuns[] = "an earlier fetch of this address has not ended yet";
constexpr char kEarlierLoadRuns[] = "An earlier load of this file has not ended yet.\r\n";

double FlagValue(bool value) { return value ? 1.0 : 0.0; }

// How long past the limit the caller waits for a transfer of the layer's own to
// end itself (it closes its socket at the limit; a thread may wait its turn on a
// busy machine).
constexpr std::uint32_t kTransferEndGraceMs = 3000;

// What the most recent LOAD of an address or SEND since the last time limit went
// through, as far as the layer knows: only what it ended or refused itself.
platform::TransferReport& LastTransferReport() {
    static auto& report = *new platform::TransferReport;
    return report;
}

void ReportTransferEnded(std::string error) {
    LastTransferReport() = platform::TransferReport{};
    LastTransferReport().made = true;
    LastTransferReport().error = std::move(error);
}

// What a transfer of the layer's own went through.
void ReportTransfer(const HttpAnswer& answer) {
    platform::TransferReport& report = LastTransferReport();
    report = platform::TransferReport{};
    report.made = true;
    report.completed = answer.completed;
    report.status = answer.status;
    report.reasonPhrase = answer.reasonPhrase;
    report.error = answer.error;
}

// A body worth parsing: all of it came, with a status below 400.
bool Usable(const HttpAnswer& answer) { return answer.completed && !answer.tooLarge && answer.status < 400; }

// The limit is in force (the layer's own transfer is for fetches within one).
bool LoadDeadlineSet(std::uint64_t deadline) { return deadline != 0; }

std::string Utf8Of(std::wstring_view text) {
    if (text.empty()) return {};
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    if (length > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length, nullptr, nullptr);
    return out;
}

std::string WithLineEnd(std::string reason) { return reason + "\r\n"; }

// A component that gives no reason for a failed load: Wine's, whose REASON is
// "error" for every failure.
bool SaysNothing(std::string_view reason) {
    while (!reason.empty() && (reason.back() == '\r' || reason.back() == '\n' || reason.back() == ' '))
        reason.remove_suffix(1);
    return reason.empty() || (reason.size() == 5 && StartsWithIgnoringCase(reason, "error"));
}

// The local file that LOAD reads for a path or a "file:" address.
std::wstring LocalFileOf(std::string_view pathOrAddress) {
    if (!IsFileAddress(pathOrAddress)) return WidenAnsi(pathOrAddress);
    std::string path = PathOfFileUrl(pathOrAddress);
    // "/C:/dir/f.xml" names a drive's file; "//host/share" a share.
    if (path.size() >= 3 && path[0] == '/' && path[2] == ':') path.erase(0, 1);
    for (char& c : path)
        if (c == '/') c = '\\';
    return WidenAnsi(path);
}

// Any address with a scheme but "file:" is fetched; a drive letter is no scheme.
bool IsFetchedAddress(std::string_view address) {
    const std::size_t colon = address.find(':');
    if (colon == std::string_view::npos || colon < 2 || IsFileAddress(address)) return false;
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = address[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && !(i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))) return false;
    }
    return true;
}

std::string AnsiTextOf(const CallResult& result) { return NarrowToAnsi(result.AsText()); }

// Whether a minus sign at position i of pattern is one the pattern language
// has: inside a name ("pub-date", the run of name characters before it began
// with a letter) or the sign of a number in a filter ("[-1]", "$lt$ -1").
// Arithmetic ("last()-1", "1-1") is no part of it.
bool IsMinusOfPatterns(std::string_view pattern, std::size_t i, bool inName, char before, int brackets) {
    if (inName) return true;
    const bool digitFollows = i + 1 < pattern.size() && pattern[i + 1] >= '0' && pattern[i + 1] <= '9';
    return digitFollows && brackets > 0 && std::string_view("[(,=<>!$").find(before) != std::string_view::npos;
}

// Whether a selection pattern may go to the component. Wine's component takes
// some malformed patterns down with the whole process: a character its pattern
// scanner has no token for ("#", a lone "<" or "@") once any selection ran
// before in the process, an unclosed bracket, a trailing "/", a filter that is
// a lone string ("item['0']") or arithmetic ("item[last()-1]") at any time.
// Such a pattern is malformed on Windows too, where the call only fails; here it
// fails without the component seeing it, as the Linux layer fails it. What this
// lets through stays for the component to judge.
bool MayGoToComponent(std::string_view pattern) {
    if (pattern == "/") return true;  // the document itself
    int brackets = 0, parentheses = 0;
    char quote = 0;
    char last = 0;    // the last character outside blanks and quotes
    char before = 0;  // the last one outside blanks, a closing quote included
    bool inName = false;            // in a run of name characters that began with a letter
    bool previousWasName = false;   // the character before was a name character
    bool loneLiteral = false;       // a filter that so far holds one string only
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (quote) {
            if (c == quote) {
                quote = 0;
                before = c;
            }
            continue;
        }
        const auto byte = static_cast<unsigned char>(c);
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || byte >= 0x80;
        const bool nameCharacter = letter || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':';
        if (c == '-' && !IsMinusOfPatterns(pattern, i, inName, before, brackets)) return false;
        inName = nameCharacter && (previousWasName ? inName : letter);
        previousWasName = nameCharacter;
        // Only an opening quote right after "[" (and blanks) keeps a filter a lone string.
        if (c != ']' && c != ' ' && c != '\t') loneLiteral = loneLiteral && (c == '\'' || c == '"') && before == '[';
        switch (c) {
            case '\'': case '"':
                quote = c;
                continue;
            case ' ': case '\t': continue;
            case '[':
                ++brackets;
                loneLiteral = true;
                break;
            case ']':
                if (--brackets < 0 || (loneLiteral && before != '[')) return false;
                loneLiteral = false;
                break;
            case '(': ++parentheses; break;
            case ')': if (--parentheses < 0) return false; break;
            case '<': case '>': case '=': case '!':
                if (brackets == 0) return false;  // comparisons belong in a filter
                break;
            case '@':
                if (i + 1 >= pattern.size()) return false;
                if (const char next = pattern[i + 1];
                    next != '*' && next != '_' && !std::isalpha(static_cast<unsigned char>(next)))
                    return false;
                break;
            case '/': case '*': case '$': case ',': case '|': break;
            default:
                if (!nameCharacter) return false;
        }
        last = c;
        before = c;
    }
    if (quote || brackets != 0 || parentheses != 0 || last == 0) return false;
    return !(last == '/' || last == '[' || last == '(' || last == '@' || last == ',' || last == '|' || last == '<' ||
             last == '>' || last == '=' || last == '!');
}

platform::NodeRef WrapNode(DispatchRef object);
platform::NodeListRef WrapNodeList(DispatchRef object);

// The node operations, shared by elements (and other nodes) and documents.
template <class Interface>
class AutomationNodeOf : public Interface {
public:
    explicit AutomationNodeOf(DispatchRef object) : object_(std::move(object)) {}

    std::string Text() override { return AnsiTextOf(Call(object_.get(), L"TEXT")); }

    // An absent attribute is VT_NULL, which reads as the empty text.
    std::string GetAttribute(std::string_view name) override {
        return AnsiTextOf(Call(object_.get(), L"GETATTRIBUTE", {WidenAnsi(name)}));
    }

    platform::NodeListRef GetElementsByTagName(std::string_view name) override {
        return WrapNodeList(Call(object_.get(), L"GETELEMENTSBYTAGNAME", {WidenAnsi(name)}).AsObject());
    }

    // A malformed pattern fails the call, which gives no list at all.
    platform::NodeListRef SelectNodes(std::string_view pattern) override {
        if (!MayGoToComponent(pattern)) return nullptr;
        return WrapNodeList(Call(object_.get(), L"SELECTNODES", {WidenAnsi(pattern)}).AsObject());
    }

    platform::NodeRef SelectSingleNode(std::string_view pattern) override {
        if (!MayGoToComponent(pattern)) return nullptr;
        return WrapNode(Call(object_.get(), L"SELECTSINGLENODE", {WidenAnsi(pattern)}).AsObject());
    }

    const DispatchRef& Shared() const { return object_; }

protected:
    IDispatch* Object() const { return object_.get(); }
    // The object is left to a call that runs on unwatched (or to no one): every
    // call from now on yields nothing.
    void Forget() { object_.reset(); }

private:
    DispatchRef object_;  // the node keeps its document alive by itself
};

using AutomationNode = AutomationNodeOf<platform::XmlNode>;

class AutomationNodeList final : public platform::XmlNodeList {
public:
    explicit AutomationNodeList(DispatchRef object) : object_(std::move(object)) {}

    const DispatchRef& Shared() const { return object_; }

    long Length() override { return Call(object_.get(), L"LENGTH").AsInteger(); }

    // The position goes in as a double, as every number does.
    platform::NodeRef Item(long index) override {
        if (index < 0) return nullptr;
        return WrapNode(Call(object_.get(), L"ITEM", {static_cast<double>(index)}).AsObject());
    }

private:
    DispatchRef object_;
};

class AutomationDocument final : public AutomationNodeOf<platform::XmlDocument> {
public:
    using AutomationNodeOf::AutomationNodeOf;

    void SetValidateOnParse(bool value) override {
        Put(Object(), L"VALIDATEONPARSE", FlagValue(value));
    }
    void SetAsync(bool value) override { Put(Object(), L"ASYNC", FlagValue(value)); }
    void SetResolveExternals(bool value) override {
        Put(Object(), L"RESOLVEEXTERNALS", FlagValue(value));
    }

    bool Load(std::string_view urlOrPath) override {
        ownError_.reset();
        loadedFile_.clear();
        if (IsFetchedAddress(urlOrPath)) return LoadFetched(WidenAnsi(urlOrPath));
        return LoadFile(urlOrPath);
    }

    bool LoadXml(std::string_view text) override {
        ownError_.reset();
        loadedFile_.clear();
        if (LoadTimeIsUp()) return Fail(kDocumentRefused, WithLineEnd(ParseTimeRanOut(LoadTimeLimitMs())));
        const DocumentCheck check = CheckText(text);
        if (check.verdict != DocumentCheck::Verdict::Within) return Fail(kDocumentRefused, WithLineEnd(check.refusal));
        const auto loaded = std::make_shared<bool>(false);
        const BoundedEnd end = RunWithinLoadTime(
            [object = Shared(), text = WidenAnsi(text), loaded] {
                *loaded = Call(object.get(), L"LOADXML", {text}).AsBool();
            },
            L"");
        if (end != BoundedEnd::Finished) {
            Forget();
            return Fail(kDocumentRefused, WithLineEnd(ParseTimeRanOut(LoadTimeLimitMs())));
        }
        return *loaded;
    }

    platform::ParseError GetParseError() override {
        if (ownError_) return *ownError_;
        const DispatchRef error = Call(Object(), L"PARSEERROR").AsObject();
        platform::ParseError result;
        result.code = Call(error.get(), L"ERRORCODE").AsInteger();
        result.reason = AnsiTextOf(Call(error.get(), L"REASON"));
        if (result.code != 0 && !loadedFile_.empty() && SaysNothing(result.reason))
            result.reason = FileFailureReason(loadedFile_);
        return result;
    }

    // The component saves under a temporary name, moved over the copy when done:
    // a reader or a crash never sees half a copy, and a read-only copy stays.
    bool Save(std::string_view path) override {
        return ReplaceFileThrough(std::string(path), [&](const std::string& temporary) {
            return Call(Object(), L"SAVE", {WidenAnsi(temporary)}).Succeeded();
        });
    }

    platform::NodeRef DocumentElement() override {
        return WrapNode(Call(Object(), L"DOCUMENTELEMENT").AsObject());
    }

private:
    bool Fail(std::int32_t code, std::string reason) {
        ownError_ = platform::ParseError{code, std::move(reason)};
        return false;
    }

    // An address fetched and parsed within the time limit. An http or https
    // address is fetched by the layer itself (http_fetch.h) and its body parsed
    // from its bytes; one of another scheme is fetched and parsed by the
    // component. What was parsed is scanned as the component writes it
    // out: a document larger than the size limit fails as a body over it does
    // (resource-not-found), one of a shape no feed has as a document refused
    // before a parse. An answer that brought no body to parse (no connection, a
    // status of 400 or more, a time-out, a body over the size bound) counts as a
    // resource that was not found, as on Linux.
    bool LoadFetched(const std::wstring& address) {
        LastTransferReport() = platform::TransferReport{};
        struct Outcome {
            bool loaded = false;
            DocumentCheck check;
            std::optional<HttpAnswer> transfer;  // of an address fetched by the layer
        };
        const auto outcome = std::make_shared<Outcome>();
        const BoundedEnd end = RunWithinLoadTime(
            [object = Shared(), address, outcome, deadline = LoadDeadlineTick()] {
                const std::string utf8 = Utf8Of(address);
                if (LoadDeadlineSet(deadline) && IsHttpAddress(utf8)) {
                    outcome->transfer = FetchHttp(utf8, {}, deadline);
                    const HttpAnswer& answer = *outcome->transfer;
                    if (!Usable(answer)) return;
                    outcome->loaded = Call(object.get(), L"LOAD", {Arg::Bytes(answer.body)}).AsBool();
                } else {
                    outcome->loaded = Call(object.get(), L"LOAD", {address}).AsBool();
                }
                if (outcome->loaded) outcome->check = CheckParsedDocument(object.get());
            },
            address, IsHttpAddress(Utf8Of(address)) ? kTransferEndGraceMs : 0);
        if (end != BoundedEnd::Finished) {
            // As a server that went silent: the component's own error waits with it.
            Forget();
            ReportTransferEnded(end == BoundedEnd::AddressBusy ? kEarlierFetchRuns : kFetchTimeRanOut);
            return Fail(platform::kResourceNotFound, kResourceNotFoundReason);
        }
        if (outcome->transfer) {
            ReportTransfer(*outcome->transfer);
            if (!Usable(*outcome->transfer)) return Fail(platform::kResourceNotFound, kResourceNotFoundReason);
        }
        if (!outcome->loaded) return false;
        switch (outcome->check.verdict) {
            case DocumentCheck::Verdict::Within: return true;
            case DocumentCheck::Verdict::TooLarge:
                Forget();
                ReportTransferEnded(TooLargeText(kMaxFeedBytes));
                return Fail(platform::kResourceNotFound, kResourceNotFoundReason);
            case DocumentCheck::Verdict::Refused:
                Forget();
                return Fail(kDocumentRefused, WithLineEnd(outcome->check.refusal));
        }
        return true;
    }

    // A path or a "file:" address: the file is checked before the component
    // reads it. One the layer cannot open is left to the component, which says why.
    bool LoadFile(std::string_view pathOrAddress) {
        loadedFile_ = LocalFileOf(pathOrAddress);
        if (LoadTimeIsUp()) return Fail(kDocumentRefused, WithLineEnd(ParseTimeRanOut(LoadTimeLimitMs())));
        const DocumentCheck check = CheckFile(loadedFile_);
        if (check.verdict == DocumentCheck::Verdict::TooLarge)
            return Fail(kDocumentRefused, "The document is " + TooLargeText(kMaxFeedBytes) + ".\r\n");
        if (check.verdict == DocumentCheck::Verdict::Refused) return Fail(kDocumentRefused, WithLineEnd(check.refusal));
        const auto loaded = std::make_shared<bool>(false);
        const BoundedEnd end = RunWithinLoadTime(
            [object = Shared(), address = WidenAnsi(pathOrAddress), loaded] {
                *loaded = Call(object.get(), L"LOAD", {address}).AsBool();
            },
            loadedFile_);
        if (end == BoundedEnd::AddressBusy) return Fail(kDocumentRefused, kEarlierLoadRuns);
        if (end == BoundedEnd::TimeRanOut) {
            Forget();
            return Fail(kDocumentRefused, WithLineEnd(ParseTimeRanOut(LoadTimeLimitMs())));
        }
        return *loaded;
    }

    std::optional<platform::ParseError> ownError_;  // of a load the layer ended or refused
    std::wstring loadedFile_;  // the local file of the last load, if it read one
};

class AutomationHttpRequest final : public platform::HttpRequest {
public:
    explicit AutomationHttpRequest(DispatchRef object) : object_(std::move(object)) {}

    void Open(std::string_view method, std::string_view url, bool async) override {
        method_ = WidenAnsi(method);
        url_ = WidenAnsi(url);
        async_ = async;
        headers_.clear();
        sent_.reset();
        Call(object_.get(), L"OPEN", {method_, url_, FlagValue(async)});
    }

    void SetRequestHeader(std::string_view name, std::string_view value) override {
        headers_.emplace_back(WidenAnsi(name), WidenAnsi(value));
        Call(object_.get(), L"SETREQUESTHEADER", {headers_.back().first, headers_.back().second});
    }

    // Without a time limit SEND runs on the caller's thread, as always. Within
    // one, the whole request runs on the call's own thread: a GET of an http or
    // https address is made by the layer itself (http_fetch.h), which ends it at the
    // limit; any other request is made by a request component of its own, opened
    // there as this one was, sent, and its text read, so the component is used
    // only on the thread that made it (it is apartment-threaded; the one made on
    // the caller's thread is never sent). A request that outlives the limit
    // gives no response, as one to a server that went silent.
    void Send() override {
        LastTransferReport() = platform::TransferReport{};
        if (LoadTimeLimitMs() == 0) {
            Call(object_.get(), L"SEND");
            return;
        }
        const auto response = std::make_shared<Response>();
        const BoundedEnd end = RunWithinLoadTime(
            [method = method_, url = url_, async = async_, headers = headers_, response, deadline = LoadDeadlineTick()] {
                if (EqualsGet(method) && IsHttpAddress(Utf8Of(url))) {
                    HeaderLines lines;
                    for (const auto& [name, value] : headers) lines.emplace_back(Utf8Of(name), Utf8Of(value));
                    response->transfer = FetchHttp(Utf8Of(url), lines, deadline);
                    const HttpAnswer& answer = *response->transfer;
                    response->tooLarge = answer.tooLarge;
                    if (answer.completed && !answer.tooLarge) response->text = ResponseTextOf(answer.body);
                    return;
                }
                const DispatchRef request = CreateInThisApartment(kHttpRequestProgId);
                if (!request) return;
                Call(request.get(), L"OPEN", {method, url, FlagValue(async)});
                for (const auto& [name, value] : headers) Call(request.get(), L"SETREQUESTHEADER", {name, value});
                Call(request.get(), L"SEND");
                const CallResult text = Call(request.get(), L"RESPONSETEXT");
                response->tooLarge = text.TextLength() > kMaxFeedBytes;
                if (!response->tooLarge) response->text = text.AsText();
            },
            url_, EqualsGet(method_) && IsHttpAddress(Utf8Of(url_)) ? kTransferEndGraceMs : 0);
        object_.reset();
        if (end == BoundedEnd::Finished) {
            if (response->transfer) ReportTransfer(*response->transfer);
            sent_ = std::move(*response);
            return;
        }
        ReportTransferEnded(end == BoundedEnd::AddressBusy ? kEarlierFetchRuns : kFetchTimeRanOut);
    }

    // After a failed SEND the component raises an error here, which reads as "".
    // A body larger than the size limit gives no text, as on Linux: it is at
    // least as many bytes as its text has UTF-16 units.
    std::string ResponseText() override {
        if (sent_) {
            if (!sent_->tooLarge) return NarrowToAnsi(sent_->text);
        } else {
            const CallResult text = Call(object_.get(), L"RESPONSETEXT");
            if (text.TextLength() <= kMaxFeedBytes) return AnsiTextOf(text);
        }
        ReportTransferEnded(TooLargeText(kMaxFeedBytes));
        return {};
    }

private:
    // What a request sent within the time limit answered.
    struct Response {
        std::wstring text;
        bool tooLarge = false;  // longer than the size limit: not kept
        std::optional<HttpAnswer> transfer;  // of a request made by the layer
    };

    // The method the layer's own transfer makes: GET, in any case.
    static bool EqualsGet(const std::wstring& method) {
        return method.size() == 3 && (method[0] | 0x20) == L'g' && (method[1] | 0x20) == L'e' && (method[2] | 0x20) == L't';
    }

    DispatchRef object_;  // none once a request within the time limit was sent
    std::wstring method_, url_;
    bool async_ = false;
    std::vector<std::pair<std::wstring, std::wstring>> headers_;
    std::optional<Response> sent_;
};

platform::NodeRef WrapNode(DispatchRef object) {
    if (!object) return nullptr;
    return std::make_shared<AutomationNode>(std::move(object));
}

platform::NodeListRef WrapNodeList(DispatchRef object) {
    if (!object) return nullptr;
    return std::make_shared<AutomationNodeList>(std::move(object));
}

class AutomationFactory final : public platform::ComponentFactory {
public:
    // External entities and DTDs are never fetched: a feed from the network must
    // not make the component read local files or other addresses. The component's
    // own default (true in the system's version) is turned off at creation; a
    // caller may still set the property itself.
    platform::DocumentRef CreateXmlDocument() override {
        DispatchRef object = CreateByProgId(kXmlDocumentProgId);
        if (!object) return nullptr;
        Put(object.get(), L"RESOLVEEXTERNALS", FlagValue(false));
        return std::make_shared<AutomationDocument>(std::move(object));
    }

    std::unique_ptr<platform::HttpRequest> CreateHttpRequest() override {
        DispatchRef object = CreateByProgId(kHttpRequestProgId);
        if (!object) return nullptr;
        return std::make_unique<AutomationHttpRequest>(std::move(object));
    }

    void LimitLoadTime(std::uint32_t milliseconds) override {
        windows_layer::LimitLoadTime(milliseconds);
        LastTransferReport() = platform::TransferReport{};
    }

    platform::TransferReport LastTransfer() override { return LastTransferReport(); }
};

}  // namespace

DispatchRef AutomationObjectOf(platform::XmlNode& node) {
    if (auto* document = dynamic_cast<AutomationDocument*>(&node)) return document->Shared();
    if (auto* element = dynamic_cast<AutomationNode*>(&node)) return element->Shared();
    return nullptr;
}

DispatchRef AutomationObjectOf(platform::XmlNodeList& list) {
    if (auto* ours = dynamic_cast<AutomationNodeList*>(&list)) return ours->Shared();
    return nullptr;
}

platform::ComponentFactory& AutomationComponents() {
    static AutomationFactory& factory = *new AutomationFactory;
    return factory;
}

}  // namespace vardel::platform::windows_layer
