// The Linux XML document component: documents, nodes and node lists over a
// libxml2 tree.
//
// A loaded document never changes: LOAD and LOADXML build a fresh state, and the
// nodes and lists handed out keep the state they came from alive. That is what
// makes the per-document caches safe (lists of GETELEMENTSBYTAGNAME by node and
// name, the items of "P[k]" lookups by node and P, one XPath context) and ITEM a
// plain index.
#include <sys/stat.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "platform/addresses.h"
#include "platform/linux/atomic_file.h"
#include "platform/linux/libxml_layer.h"
#include "platform/linux/linux_layer.h"
#include "platform/linux/xsl_pattern.h"
#include "text/code_page.h"

namespace vardel::platform::linux_layer {
namespace {

using platform::NodeListRef;
using platform::NodeRef;
using NodeVector = std::vector<xmlNodePtr>;

bool IsBlank(xmlChar c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The XPath function behind text() and node(): false only for a whitespace-only
// text node, which the Windows component would not have kept.
void SignificantNode(xmlXPathParserContextPtr context, int argumentCount) {
    if (argumentCount != 0) {
        xmlXPathErr(context, XPATH_INVALID_ARITY);
        return;
    }
    const xmlNodePtr node = context->context->node;
    bool significant = true;
    if (node && node->type == XML_TEXT_NODE) {
        significant = false;
        for (const xmlChar* c = node->content; c && *c; ++c)
            if (!IsBlank(*c)) {
                significant = true;
                break;
            }
    }
    valuePush(context, xmlXPathNewBoolean(significant));
}

#if LIBXML_VERSION >= 21200
void IgnoreXPathError(void*, const xmlError*) {}
#else
void IgnoreXPathError(void*, xmlErrorPtr) {}
#endif

bool NameIs(xmlNodePtr node, const SimpleStep& step) {
    if (step.local.empty()) return true;  // "*"
    if (std::strcmp(reinterpret_cast<const char*>(node->name), step.local.c_str()) != 0) return false;
    const xmlChar* prefix = node->ns ? node->ns->prefix : nullptr;
    if (step.prefix.empty()) return prefix == nullptr;
    return prefix && std::strcmp(reinterpret_cast<const char*>(prefix), step.prefix.c_str()) == 0;
}

// The descendant elements of top with the step's name, in document order, until
// out holds limit nodes.
void CollectDescendants(xmlNodePtr top, const SimpleStep& step, NodeVector& out, std::size_t limit) {
    xmlNodePtr node = top->children;
    while (node && out.size() < limit) {
        const bool element = node->type == XML_ELEMENT_NODE;
        if (element && NameIs(node, step)) out.push_back(node);
        if (element && node->children) {
            node = node->children;
            continue;
        }
        while (!node->next && node->parent != top) node = node->parent;
        node = node->next;
    }
}

class DocumentState;
NodeVector FollowPath(const DocumentState& state, xmlNodePtr start, const SimplePath& path, std::size_t limit);

// The last few results of a costly selection by context node and key, the most
// recently used first. Enough to keep what an extraction asks of the root element
// again and again while its fields ask each item other things; few enough that
// those per-item selections do not pile up for the document's lifetime.
class RecentSelections {
public:
    // The result kept for node and key, or nothing; the result itself may be null.
    std::optional<std::shared_ptr<const NodeVector>> Find(xmlNodePtr node, std::string_view key) {
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (entries_[i].node != node || entries_[i].key != key) continue;
            std::rotate(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(i),
                        entries_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            return entries_.front().nodes;
        }
        return std::nullopt;
    }
    void Keep(xmlNodePtr node, std::string_view key, std::shared_ptr<const NodeVector> nodes) {
        if (entries_.size() == kCapacity) entries_.pop_back();
        entries_.insert(entries_.begin(), Entry{node, std::string(key), std::move(nodes)});
    }

private:
    static constexpr std::size_t kCapacity = 8;
    struct Entry {
        xmlNodePtr node;
        std::string key;
        std::shared_ptr<const NodeVector> nodes;
    };
    std::vector<Entry> entries_;
};

class DocumentState {
public:
    explicit DocumentState(ParseOutcome&& parsed)
        : doc_(parsed.doc),
          index_(std::move(parsed.index)),
          declaration_(std::move(parsed.declaration)),
          declaredEncoding_(std::move(parsed.declaredEncoding)) {
        parsed.doc = nullptr;
    }
    ~DocumentState() {
        if (xpath_) xmlXPathFreeContext(xpath_);
        xmlFreeDoc(doc_);
    }
    DocumentState(const DocumentState&) = delete;
    DocumentState& operator=(const DocumentState&) = delete;

    xmlDocPtr Doc() const { return doc_; }
    const std::string& Declaration() const { return declaration_; }
    const std::string& DeclaredEncoding() const { return declaredEncoding_; }

    // The descendants of node with that qualified name: for the document straight
    // from the index made while parsing, for elements found once per element and
    // name.
    std::shared_ptr<const NodeVector> ElementsByName(xmlNodePtr node, const std::string& name) {
        std::lock_guard lock(mutex_);
        auto& cached = lists_[{node, name}];
        if (!cached) {
            const bool indexed = node == reinterpret_cast<xmlNodePtr>(doc_) && index_ && doc_->dict && name != "*";
            cached = std::make_shared<const NodeVector>(indexed ? FromIndex(name) : DescendantsByName(node, name));
        }
        return cached;
    }

    // Every element of the document with the step's name, from the index made
    // while parsing; nothing when there is no index or the step is "*". The index
    // never changes, so this needs no lock.
    std::optional<NodeVector> IndexedElements(const SimpleStep& step) const {
        if (!index_ || !doc_->dict || step.local.empty()) return std::nullopt;
        return FromIndex(step.prefix.empty() ? step.local : step.prefix + ":" + step.local);
    }

    // The nodes an XPath expression selects from node, in document order; null
    // when it cannot be evaluated.
    std::shared_ptr<const NodeVector> Evaluate(xmlNodePtr node, const std::string& xpath) {
        std::lock_guard lock(mutex_);
        return EvaluateLocked(node, xpath);
    }

    // All the nodes a simple path selects from node. A path with a descendant step
    // reads a whole subtree, so its result is kept a while.
    std::shared_ptr<const NodeVector> Follow(xmlNodePtr node, std::string_view pattern, const SimplePath& path) {
        std::lock_guard lock(mutex_);
        return FollowLocked(node, pattern, path);
    }

    // For a pattern "P[k]" whose position counts per parent (XPathOfPositionedBase):
    // the first node in document order that P[k] selects from node, for every k
    // from 0 up, from one evaluation of P; null for other patterns. So the items
    // "P[0]", "P[1]", ... of a key node cost one evaluation, not one each.
    std::shared_ptr<const NodeVector> FirstAtEachPosition(xmlNodePtr node, std::string_view pattern,
                                                          std::string_view base) {
        std::lock_guard lock(mutex_);
        if (auto known = positioned_.Find(node, base)) return *known;
        std::shared_ptr<const NodeVector> firsts = GroupByParent(node, pattern, base);
        positioned_.Keep(node, base, firsts);
        return firsts;
    }

private:
    std::shared_ptr<const NodeVector> GroupByParent(xmlNodePtr node, std::string_view pattern, std::string_view base) {
        const std::optional<std::string> xpath = XPathOfPositionedBase(pattern);
        if (!xpath) return nullptr;
        const std::optional<SimplePath> simple = ParseSimplePath(base);
        const std::shared_ptr<const NodeVector> selected =
            simple ? FollowLocked(node, base, *simple) : EvaluateLocked(node, *xpath);
        if (!selected) return nullptr;
        // Node number k of its parent's group is the first of its number when no
        // node before it had that number: the groups' numbers rise one by one.
        auto firsts = std::make_shared<NodeVector>();
        std::unordered_map<xmlNodePtr, std::size_t> taken;
        for (xmlNodePtr n : *selected) {
            const std::size_t number = taken[n->parent]++;
            if (number == firsts->size()) firsts->push_back(n);
        }
        return firsts;
    }

    std::shared_ptr<const NodeVector> FollowLocked(xmlNodePtr node, std::string_view pattern, const SimplePath& path) {
        const bool wide = std::any_of(path.steps.begin(), path.steps.end(),
                                      [](const SimpleStep& step) { return step.descendant; });
        if (!wide) return std::make_shared<const NodeVector>(FollowPath(*this, node, path, SIZE_MAX));
        if (auto known = followed_.Find(node, pattern)) return *known;
        auto nodes = std::make_shared<const NodeVector>(FollowPath(*this, node, path, SIZE_MAX));
        followed_.Keep(node, pattern, nodes);
        return nodes;
    }

    std::shared_ptr<const NodeVector> EvaluateLocked(xmlNodePtr node, const std::string& xpath) {
        if (auto known = evaluated_.Find(node, xpath)) return *known;
        std::shared_ptr<const NodeVector> nodes = EvaluateAfresh(node, xpath);
        evaluated_.Keep(node, xpath, nodes);
        return nodes;
    }

    std::shared_ptr<const NodeVector> EvaluateAfresh(xmlNodePtr node, const std::string& xpath) {
        if (!xpath_ && !CreateXPathContext()) return nullptr;
        xpath_->node = node;
        xmlXPathCompExprPtr compiled = xmlXPathCtxtCompile(xpath_, reinterpret_cast<const xmlChar*>(xpath.c_str()));
        if (!compiled) return nullptr;
        xmlXPathObjectPtr result = xmlXPathCompiledEval(compiled, xpath_);
        xmlXPathFreeCompExpr(compiled);
        std::shared_ptr<NodeVector> nodes;
        if (result && result->type == XPATH_NODESET) {
            nodes = std::make_shared<NodeVector>();
            if (const xmlNodeSetPtr set = result->nodesetval) {
                nodes->reserve(static_cast<std::size_t>(set->nodeNr));
                for (int i = 0; i < set->nodeNr; ++i)
                    if (set->nodeTab[i]->type != XML_NAMESPACE_DECL) nodes->push_back(set->nodeTab[i]);
            }
        }
        if (result) xmlXPathFreeObject(result);
        return nodes;
    }

    // The parser interns every name in the document's dictionary, so a name that
    // is not there names no element.
    NodeVector FromIndex(std::string_view name) const {
        const std::size_t colon = name.find(':');
        const xmlChar* prefix = nullptr;
        std::string_view local = name;
        if (colon != std::string_view::npos) {
            prefix = Interned(name.substr(0, colon));
            local = name.substr(colon + 1);
            if (!prefix) return {};
        }
        const xmlChar* interned = Interned(local);
        if (!interned) return {};
        return index_->Find(prefix, interned);
    }
    const xmlChar* Interned(std::string_view text) const {
        if (text.empty() || text.size() > 0x7FFFFFFF) return nullptr;
        return xmlDictExists(doc_->dict, reinterpret_cast<const xmlChar*>(text.data()), static_cast<int>(text.size()));
    }

    bool CreateXPathContext() {
        xpath_ = xmlXPathNewContext(doc_);
        if (!xpath_) return false;
        xpath_->error = IgnoreXPathError;
        xmlXPathRegisterFunc(xpath_, reinterpret_cast<const xmlChar*>(kSignificantNodeFunction), SignificantNode);
        return true;
    }

    xmlDocPtr doc_;
    std::shared_ptr<const ElementIndex> index_;
    std::string declaration_;
    std::string declaredEncoding_;
    std::mutex mutex_;
    std::map<std::pair<xmlNodePtr, std::string>, std::shared_ptr<const NodeVector>> lists_;
    RecentSelections followed_;
    RecentSelections evaluated_;
    RecentSelections positioned_;
    xmlXPathContextPtr xpath_ = nullptr;
};

// A simple path, step by step; every step keeps document order (the contexts of
// a descendant step are disjoint subtrees), and a position stops the scan of each
// parent's children where it is reached. Descendants of the document come from
// its index.
NodeVector FollowPath(const DocumentState& state, xmlNodePtr start, const SimplePath& path, std::size_t limit) {
    NodeVector current{path.absolute ? reinterpret_cast<xmlNodePtr>(start->doc) : start};
    NodeVector next;
    for (std::size_t s = 0; s < path.steps.size(); ++s) {
        const SimpleStep& step = path.steps[s];
        const std::size_t stepLimit = s + 1 == path.steps.size() ? limit : SIZE_MAX;
        next.clear();
        for (xmlNodePtr parent : current) {
            if (next.size() >= stepLimit) break;
            if (step.attribute) {
                if (parent->type != XML_ELEMENT_NODE) continue;
                for (xmlAttrPtr a = parent->properties; a && next.size() < stepLimit; a = a->next)
                    if (NameIs(reinterpret_cast<xmlNodePtr>(a), step)) next.push_back(reinterpret_cast<xmlNodePtr>(a));
                continue;
            }
            if (parent->type != XML_ELEMENT_NODE && parent->type != XML_DOCUMENT_NODE) continue;
            if (step.descendant) {
                std::optional<NodeVector> all;
                if (parent->type == XML_DOCUMENT_NODE) all = state.IndexedElements(step);
                if (!all) {
                    CollectDescendants(parent, step, next, stepLimit);
                } else {
                    for (std::size_t i = 0; i < all->size() && next.size() < stepLimit; ++i) next.push_back((*all)[i]);
                }
                continue;
            }
            long seen = 0;
            for (xmlNodePtr child = parent->children; child && next.size() < stepLimit; child = child->next) {
                if (child->type != XML_ELEMENT_NODE || !NameIs(child, step)) continue;
                if (step.position < 0) {
                    next.push_back(child);
                } else if (seen++ == step.position) {
                    next.push_back(child);
                    break;
                }
            }
        }
        current.swap(next);
        if (current.empty()) break;
    }
    return current;
}

using StateRef = std::shared_ptr<DocumentState>;

class NodeList final : public platform::XmlNodeList {
public:
    NodeList(StateRef state, std::shared_ptr<const NodeVector> nodes)
        : state_(std::move(state)), nodes_(std::move(nodes)) {}
    long Length() override { return static_cast<long>(nodes_->size()); }
    NodeRef Item(long index) override;

private:
    StateRef state_;
    std::shared_ptr<const NodeVector> nodes_;
};

NodeListRef EmptyList() { return std::make_shared<NodeList>(nullptr, std::make_shared<const NodeVector>()); }

// The node operations, shared by nodes and the document (whose state may be
// missing: an empty document).
//
// Names, patterns and texts cross in the plug-in's code page (text/code_page.h);
// the tree is UTF-8.
struct NodeOps {
    static std::string Text(const StateRef& state, xmlNodePtr node) {
        return state ? text::AnsiCodePage().FromUtf8(NodeText(node)) : std::string();
    }
    static std::string Attribute(const StateRef& state, xmlNodePtr node, std::string_view name) {
        std::string value;
        if (!state || !FindAttribute(node, text::AnsiCodePage().ToUtf8(name), value)) return {};
        return text::AnsiCodePage().FromUtf8(value);
    }
    static NodeListRef ElementsByName(const StateRef& state, xmlNodePtr node, std::string_view name) {
        if (!state) return EmptyList();
        return std::make_shared<NodeList>(state, state->ElementsByName(node, text::AnsiCodePage().ToUtf8(name)));
    }
    // The nodes a pattern selects (at most `limit`), or null when it is
    // malformed.
    static std::shared_ptr<const NodeVector> Select(const StateRef& state, xmlNodePtr node, std::string_view pattern,
                                                    std::size_t limit = SIZE_MAX) {
        const std::string utf8 = text::AnsiCodePage().ToUtf8(pattern);
        if (const std::optional<SimplePath> path = ParseSimplePath(utf8)) {
            if (!state) return std::make_shared<const NodeVector>();
            if (limit == SIZE_MAX) return state->Follow(node, utf8, *path);
            return std::make_shared<const NodeVector>(FollowPath(*state, node, *path, limit));
        }
        if (limit == 1 && state)
            if (const std::optional<TrailingPosition> split = SplitTrailingPosition(utf8))
                if (const auto firsts = state->FirstAtEachPosition(node, utf8, split->base)) {
                    const std::size_t k = static_cast<std::size_t>(split->position);
                    return std::make_shared<const NodeVector>(k < firsts->size() ? NodeVector{(*firsts)[k]}
                                                                                 : NodeVector());
                }
        const std::optional<std::string> xpath = XslPatternToXPath(utf8);
        if (!xpath) return nullptr;
        if (!state) return std::make_shared<const NodeVector>();
        return state->Evaluate(node, *xpath);
    }
    static NodeListRef SelectNodes(const StateRef& state, xmlNodePtr node, std::string_view pattern) {
        std::shared_ptr<const NodeVector> nodes = Select(state, node, pattern);
        if (!nodes) return nullptr;
        return std::make_shared<NodeList>(state, std::move(nodes));
    }
    static NodeRef SelectSingleNode(const StateRef& state, xmlNodePtr node, std::string_view pattern);
};

class Node final : public platform::XmlNode {
public:
    Node(StateRef state, xmlNodePtr node) : state_(std::move(state)), node_(node) {}
    std::string Text() override { return NodeOps::Text(state_, node_); }
    std::string GetAttribute(std::string_view name) override { return NodeOps::Attribute(state_, node_, name); }
    NodeListRef GetElementsByTagName(std::string_view name) override {
        return NodeOps::ElementsByName(state_, node_, name);
    }
    NodeListRef SelectNodes(std::string_view pattern) override {
        return NodeOps::SelectNodes(state_, node_, pattern);
    }
    NodeRef SelectSingleNode(std::string_view pattern) override {
        return NodeOps::SelectSingleNode(state_, node_, pattern);
    }

private:
    StateRef state_;
    xmlNodePtr node_;
};

NodeRef NodeList::Item(long index) {
    if (index < 0 || static_cast<std::size_t>(index) >= nodes_->size()) return nullptr;
    return std::make_shared<Node>(state_, (*nodes_)[static_cast<std::size_t>(index)]);
}

NodeRef NodeOps::SelectSingleNode(const StateRef& state, xmlNodePtr node, std::string_view pattern) {
    const std::shared_ptr<const NodeVector> nodes = Select(state, node, pattern, 1);
    if (!nodes || nodes->empty()) return nullptr;
    return std::make_shared<Node>(state, nodes->front());
}

ParseOutcome ResourceNotFound() {
    ParseOutcome outcome;
    outcome.code = platform::kResourceNotFound;
    outcome.reason = kResourceNotFoundReason;
    return outcome;
}

// A parse whose document is freed unless it is taken.
struct HeldParse {
    std::optional<ParseOutcome> outcome;

    HeldParse() = default;
    HeldParse(const HeldParse&) = delete;
    HeldParse& operator=(const HeldParse&) = delete;
    ~HeldParse() {
        if (outcome && outcome->doc) xmlFreeDoc(outcome->doc);
    }
    ParseOutcome Take() {
        ParseOutcome taken = std::move(*outcome);
        outcome.reset();
        return taken;
    }
};

// LOAD of an http or https address: the body (or the one the HTTP cache gives) is
// parsed once it is all there, outside the transfer, so that the time limit holds
// for the parse as for the transfer. An address that cannot be reached, a status
// of 400 or more, a time-out or a body over the size limit all count as a
// resource that was not found; so does a missing HTTP module.
ParseOutcome LoadFromNetwork(const std::string& url) {
    std::string body;
    HttpTransferRequest request;
    request.url = url;
    // The stored body, parsed while the first fetch of the process loads the HTTP
    // module; it is the document if the stored body serves (a 304).
    HeldParse stored;
    request.prepareStored = [&stored, &url](std::string_view storedBody) {
        stored.outcome = ParseBytes(storedBody, url);
    };
    const HttpTransferOutcome transfer = HttpTransfer(request, [&body](long status, std::string_view bytes) {
        if (status >= 400) return false;
        body.append(bytes);
        return true;
    });
    if (transfer.servedPrepared && stored.outcome) return stored.Take();
    if ((transfer.status >= 400 && !transfer.fromCache) || transfer.tooLarge || !transfer.completed)
        return ResourceNotFound();
    return ParseBytes(body, url);
}

// Whether the file is a regular file (not a link) with exactly these bytes.
bool HoldsAlready(const std::string& file, std::string_view bytes) {
    struct stat st {};
    if (lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) != bytes.size())
        return false;
    std::string held;
    return ReadWholeFile(file, held, bytes.size()) == ReadOutcome::Read && held == bytes;
}

class Document final : public platform::XmlDocument {
public:
    Document() { InitialiseXmlAndHttp(); }

    // The three settings change nothing: loading is always synchronous, never
    // validates and never resolves anything outside the document.
    void SetValidateOnParse(bool) override {}
    void SetAsync(bool) override {}
    void SetResolveExternals(bool) override {}

    // Addresses go out in UTF-8; paths name files as the code page says.
    bool Load(std::string_view urlOrPath) override {
        const text::CodePage& page = text::AnsiCodePage();
        if (IsHttpAddress(urlOrPath)) return Install(LoadFromNetwork(page.ToUtf8(urlOrPath)));
        if (IsFileAddress(urlOrPath)) return Install(ParseFile(PathOfFileUrl(page.FileName(urlOrPath))));
        return Install(ParseFile(NativePath(page.FileName(urlOrPath))));
    }

    bool LoadXml(std::string_view text) override {
        return Install(ParseUnicodeText(text::AnsiCodePage().ToUtf8(text)));
    }

    platform::ParseError GetParseError() override { return error_; }

    // The file is replaced whole (atomic_file.h): a reader never sees half a
    // copy, and a read-only file or the target of a link stays as it is. A file
    // that holds these bytes already is left as it is (a feed that did not
    // change writes nothing). Not flushed to disk: a copy is made again by the
    // next download, and a feed copy a power loss damaged reads as not
    // well-formed once.
    bool Save(std::string_view path) override {
        const std::string bytes =
            state_ ? SerializeDocument(state_->Doc(), state_->Declaration(), state_->DeclaredEncoding())
                   : std::string();
        const std::string file = NativePath(text::AnsiCodePage().FileName(path));
        if (HoldsAlready(file, bytes)) return true;
        return ReplaceFileContent(file, bytes, Durability::Unsynced);
    }

    NodeRef DocumentElement() override {
        if (!state_) return nullptr;
        const xmlNodePtr root = xmlDocGetRootElement(state_->Doc());
        return root ? std::make_shared<Node>(state_, root) : nullptr;
    }

    std::string Text() override { return NodeOps::Text(state_, DocNode()); }
    std::string GetAttribute(std::string_view) override { return {}; }
    NodeListRef GetElementsByTagName(std::string_view name) override {
        return NodeOps::ElementsByName(state_, DocNode(), name);
    }
    NodeListRef SelectNodes(std::string_view pattern) override {
        return NodeOps::SelectNodes(state_, DocNode(), pattern);
    }
    NodeRef SelectSingleNode(std::string_view pattern) override {
        return NodeOps::SelectSingleNode(state_, DocNode(), pattern);
    }

private:
    xmlNodePtr DocNode() const { return state_ ? reinterpret_cast<xmlNodePtr>(state_->Doc()) : nullptr; }

    // A failed load leaves the document empty; nodes of the previous content
    // stay valid for whoever holds them.
    bool Install(ParseOutcome&& outcome) {
        error_.code = outcome.code;
        error_.reason = text::AnsiCodePage().FromUtf8(outcome.reason);
        if (!outcome.doc) {
            state_.reset();
            return false;
        }
        state_ = std::make_shared<DocumentState>(std::move(outcome));
        return true;
    }

    StateRef state_;
    platform::ParseError error_;
};

}  // namespace

platform::DocumentRef NewXmlDocument() { return std::make_shared<Document>(); }

}  // namespace vardel::platform::linux_layer
