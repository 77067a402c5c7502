// Template-driven extraction.
//
// One call reads the feed document of the instance's site: the key node names the
// items (a tag name, or a path from the root element when it contains "/") and an
// optional list of attributes; the line range picks the items; the template is
// copied once per item and its fields are filled from that item. Every field
// replacement acts on the whole output collected so far, not only on the item's
// own copy, so a value that itself contains "<link>" is replaced when a later field
// named link is filled, also in a later item.
//
// Cost. The document does not change during a call, so the item list is fetched
// once (see Items for paths). The replacements keep their whole-output results, but each search starts
// where its text can occur at all (see Output), so the cost grows with the items
// taken, not with their square. Without the entity filter, the items stop as soon
// as the first 2047 characters of the output can no longer change; with it, once
// the output is full and holds no field marker. The output's capacity and the
// replacements' budget bound the memory and time a hostile feed can take (see
// kOutputCapacity).
#include "feed/extraction.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/site_table.h"
#include "feed/filters.h"
#include "text/code_page.h"
#include "timeutil/feed_dates.h"
#include "text/number.h"
#include "text/text.h"

namespace vardel::feed {

using platform::AttributeOf;
using platform::DocumentRef;
using platform::ItemOf;
using platform::LengthOf;
using platform::NodeListRef;
using platform::NodeRef;
using platform::TextOf;

DocumentRef& CurrentDocument() {
    // Never destroyed: the library's unload releases it.
    static DocumentRef& current = *new DocumentRef;
    return current;
}

bool IsAlphanumeric(std::string_view text) {
    for (char c : text) {
        const bool fits = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!fits) return false;
    }
    return true;
}

void BindFeedDocument(const config::InstanceSettings& settings) {
    DocumentRef& current = CurrentDocument();
    current.reset();
    // A site number the table does not have (-1 for a site name that matched no
    // site) reads like a site without a document: never outside the table.
    const std::int32_t site = settings.SiteIndex;
    if (!config::IsSiteNumber(site)) return;
    current = config::SiteTable()[static_cast<std::size_t>(site)].FeedDocument;
}

namespace {

constexpr std::size_t kAttributeListLength = 127;
constexpr std::size_t kTemplateScanLength = 255;
constexpr std::string_view kLineMark = "Line#:";
constexpr std::string_view kAttributeMark = "MyAttribut:";
constexpr std::string_view kSpacedAttributeMark = " MyAttribut:";

// ---- the output -----------------------------------------------------------------

// The output collected so far, at most kOutputCapacity bytes, and for each search
// text of the template a length of output known to hold no occurrence of it.
//
// Replacing every occurrence of s, left to right without overlap, in a text whose
// first w characters hold no s gives the same result as replacing in the part
// from w - |s| + 1 on, because the left-to-right search finds no match before that.
// After a replacement whose first match was at q, the text before q is unchanged
// and still free of s; so is it of every other search text that was free there.
// Appending at the end, and cutting the end off, keep all of this. So each search
// reads only the text that changed since its last run, and what the search text
// can reach into before it.
class Output {
public:
    // Registers a search text (not empty); returns its number.
    std::size_t AddSearch(std::string search) {
        for (std::size_t i = 0; i < searches_.size(); ++i) {
            if (searches_[i] == search) return i;
        }
        longest_ = std::max(longest_, search.size());
        if (firstChars_.find(search[0]) == std::string::npos) firstChars_ += search[0];
        searches_.push_back(std::move(search));
        clean_.push_back(0);
        return searches_.size() - 1;
    }

    // Appends as much of s as fits, in whole characters.
    void Append(std::string_view s) {
        const std::string_view kept = text::CutToFit(s, kOutputCapacity - text_.size());
        if (kept.size() < s.size()) cut_ = true;
        text_ += kept;
    }

    // Replaces every occurrence of search text number i in the whole output; the
    // result is cut to the capacity.
    void Replace(std::size_t i, std::string_view replacement) {
        const std::string& search = searches_[i];
        if (replacement == search) return;  // changes nothing
        const std::size_t reach = search.size() - 1;
        const std::size_t start = clean_[i] > reach ? clean_[i] - reach : 0;
        std::size_t hit = text_.find(search, start);
        if (hit == std::string::npos) {
            clean_[i] = text_.size();
            return;
        }
        const std::size_t first = hit;
        cost_ += static_cast<std::uint64_t>(text_.size() - first) * fieldCount_;
        // The result from `first` on, as far as the capacity keeps it and one byte
        // more, which tells the cut that the result is longer.
        const std::size_t limit = kOutputCapacity + 1 - first;
        const std::string_view text = text_;
        auto add = [&](std::string_view piece) { scratch_.append(piece.substr(0, limit - scratch_.size())); };
        scratch_.clear();
        std::size_t in = hit;
        while (hit != std::string::npos && scratch_.size() < limit) {
            add(text.substr(in, hit - in));
            add(replacement);
            in = hit + search.size();
            hit = text_.find(search, in);
        }
        if (scratch_.size() < limit) add(text.substr(in));
        text_.resize(first);
        text_ += scratch_;
        if (text_.size() > kOutputCapacity) {
            text_.resize(text::FitLength(text_, kOutputCapacity));
            cut_ = true;
        }
        // The cut keeps whole characters, so it may end the text a little before `first`.
        const std::size_t changedFrom = std::min(first, text_.size());
        for (std::size_t& c : clean_) c = std::min(c, changedFrom);
        clean_[i] = changedFrom;
    }

    // True when no later Append or Replace can change the first `length`
    // characters. The text before b is fixed when it holds no search text and
    // no search text can start in it and reach past b: such a match would start
    // with one of the search texts' first characters within the last
    // (longest - 1) characters before b.
    bool PrefixIsFinal(std::size_t length) const {
        std::size_t b = text_.size();
        for (std::size_t c : clean_) b = std::min(b, c);
        // Look for such a b only a little beyond length, so the check costs little.
        b = std::min(b, length + 256);
        const std::size_t reach = longest_ > 0 ? longest_ - 1 : 0;
        while (b >= length) {
            const std::size_t low = b > reach ? b - reach : 0;
            std::size_t j = b;
            while (j > low && firstChars_.find(text_[j - 1]) == std::string::npos) --j;
            if (j == low) return true;
            b = j - 1;
        }
        return false;
    }

    // True when no later Append or Replace can change the output at all: it is
    // full, and no search text occurs in it.
    bool IsFinal() const {
        if (text_.size() < kOutputCapacity) return false;
        for (std::size_t c : clean_) {
            if (c < text_.size()) return false;
        }
        return true;
    }

    // The replacements' cost so far. A replacement that changes the output
    // rewrites it from its first occurrence on, and the fields' replacements after
    // it search that part again: it costs that length times the number of fields.
    void SetFieldCount(std::size_t fields) { fieldCount_ = fields; }
    std::uint64_t Cost() const { return cost_; }

    std::string& Text() { return text_; }
    // Whether an Append or Replace lost text to the capacity.
    bool Cut() const { return cut_; }

private:
    bool cut_ = false;
    std::string text_;
    std::string scratch_;
    std::vector<std::string> searches_;
    std::vector<std::size_t> clean_;
    std::string firstChars_;
    std::size_t longest_ = 0;
    std::size_t fieldCount_ = 0;
    std::uint64_t cost_ = 0;
};

// A step of a path that names elements and nothing else: "*", or a name with an
// optional prefix.
bool IsPlainStep(std::string_view step) {
    if (step == "*") return true;
    bool atStart = true;
    bool hadPrefix = false;
    for (char c : step) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        const bool digit = (c >= '0' && c <= '9') || c == '-' || c == '.';
        if (c == ':' && !atStart && !hadPrefix) {
            hadPrefix = true;
            atStart = true;
            continue;
        }
        if (!(letter || (digit && !atStart))) return false;
        atStart = false;
    }
    return !atStart;
}

// ---- the template ---------------------------------------------------------------

// One field of the template as the field scan finds it; the same for every item.
struct Field {
    std::string writtenName;           // as in the template
    std::string name;                  // without " Line#:n;"
    double occurrence = 0;             // k: which of the matching nodes, from 0
    bool isAttribute = false;          // "MyAttribut:"
    std::string pattern;               // attribute field: the nodes to read
    std::string attributeName;         // attribute field: the attribute
    bool isPath = false;               // text field whose name holds "/"
    bool isPlainName = false;          // text field named by an element name or "*"
    std::optional<std::size_t> renameSearch;  // old name, when cleaning changes it
    std::size_t markerSearch = 0;             // "<" + name + ">"
};

Field ParseField(std::string_view written) {
    Field f;
    f.writtenName = std::string(written);
    f.name = f.writtenName;
    const std::size_t line = f.name.find(kLineMark);
    if (line != std::string::npos) {
        const std::size_t numberStart = line + kLineMark.size();
        const std::size_t semicolon = f.name.find(';', numberStart);
        const std::size_t numberEnd = semicolon == std::string::npos ? f.name.size() : semicolon;
        f.occurrence = text::NumberFromText(std::string_view(f.name).substr(numberStart, numberEnd - numberStart)) - 1;
        // Without a ";" the mark runs to the end of the name.
        const std::size_t markEnd = semicolon == std::string::npos ? f.name.size() : semicolon + 1;
        std::string spacedMark(1, ' ');
        spacedMark.append(f.name, line, markEnd - line);
        f.name = text::ReplaceAll(f.name, spacedMark, "");
    }
    const std::size_t attribute = f.name.find(kAttributeMark);
    if (attribute != std::string::npos) {
        f.isAttribute = true;
        f.attributeName = f.name.substr(attribute + kAttributeMark.size());
        const std::size_t spaced = f.name.find(kSpacedAttributeMark);
        f.pattern = spaced == std::string::npos ? f.name : f.name.substr(0, spaced);
    } else {
        f.isPath = f.name.find('/') != std::string::npos;
        f.isPlainName = IsPlainStep(f.name);
    }
    return f;
}

// The fields of the template's first 255 characters, up to a "<" without ">".
std::vector<Field> ScanTemplate(std::string_view templateText, Output& output) {
    std::vector<Field> fields;
    std::string_view rest = text::CutToFit(templateText, kTemplateScanLength);
    for (;;) {
        const std::size_t open = rest.find('<');
        if (open == std::string_view::npos) break;
        const std::size_t close = rest.find('>', open + 1);
        if (close == std::string_view::npos) break;
        Field f = ParseField(rest.substr(open + 1, close - open - 1));
        if (f.name != f.writtenName) f.renameSearch = output.AddSearch(f.writtenName);
        f.markerSearch = output.AddSearch("<" + f.name + ">");
        fields.push_back(std::move(f));
        rest = rest.substr(close + 1);
    }
    return fields;
}

// The attribute names of the key node's list: each ends with ";"; text after the
// last ";" is ignored.
std::vector<std::string> AttributeNames(std::string_view list) {
    std::vector<std::string> names;
    list = text::CutToFit(list, kAttributeListLength);
    for (std::size_t semicolon = list.find(';'); semicolon != std::string_view::npos; semicolon = list.find(';')) {
        names.emplace_back(list.substr(0, semicolon));
        list = list.substr(semicolon + 1);
    }
    return names;
}

// The list position a number names, rounded as the component rounds a number it
// is given (to the nearest, ties to even); none for a position no list has.
std::optional<long> ListPosition(double position) {
    if (!std::isfinite(position)) return std::nullopt;
    const double rounded = text::RoundHalfEven(position);
    if (rounded < 0 || rounded > 2147483647.0) return std::nullopt;
    return static_cast<long>(rounded);
}

// ---- the items --------------------------------------------------------------------

// The end of the bracket or parenthesis group that opens at `open`, past its
// closing character; npos when it does not close (quotes inside are skipped).
std::size_t GroupEnd(std::string_view text, std::size_t open) {
    std::string closers;
    char quote = 0;
    for (std::size_t i = open; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '[' || c == '(') {
            closers += c == '[' ? ']' : ')';
        } else if (c == ']' || c == ')') {
            if (closers.empty() || closers.back() != c) return std::string_view::npos;
            closers.pop_back();
            if (closers.empty()) return i + 1;
        }
    }
    return std::string_view::npos;
}

bool IsNameCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.' || static_cast<unsigned char>(c) >= 0x80;
}

// A step that names elements, with any filters: a name, "prefix:name",
// "prefix:*" or "*", then groups in brackets; blanks around them.
bool NamesElements(std::string_view step) {
    std::size_t i = 0;
    auto skipBlanks = [&] {
        while (i < step.size() && step[i] == ' ') ++i;
    };
    skipBlanks();
    if (i < step.size() && step[i] == '*') {
        ++i;
    } else {
        const std::size_t start = i;
        while (i < step.size() && IsNameCharacter(step[i])) ++i;
        if (i == start || (step[start] >= '0' && step[start] <= '9') || step[start] == '-' || step[start] == '.')
            return false;
        if (i < step.size() && step[i] == ':') {
            ++i;
            if (i < step.size() && step[i] == '*') {
                ++i;
            } else {
                const std::size_t local = i;
                while (i < step.size() && IsNameCharacter(step[i])) ++i;
                if (i == local) return false;
            }
        }
    }
    for (skipBlanks(); i < step.size(); skipBlanks()) {
        if (step[i] != '[') return false;
        i = GroupEnd(step, i);
        if (i == std::string_view::npos) return false;
    }
    return true;
}

// What the top level of a path (outside brackets, parentheses and quotes) tells.
struct PathShape {
    // Steps joined by "/" or "//", each with any filters: the "[k]" that makes
    // the path's item k filters the path's last step, so item k is one of the
    // nodes the path selects, with k nodes of its step before it; there is none
    // beyond their count. Not so for a union: "a|b[k]" is the first node of a for
    // every k. Nor for forms this does not know ("$", "!", operators).
    bool steps = false;
    // The last step names elements, so that it selects children of its context.
    bool lastStepNamesElements = false;
    // Every step is an element name (or "*") alone: "channel/item".
    bool plain = false;
};

PathShape ReadPathShape(std::string_view path) {
    PathShape shape;
    std::size_t lastStep = 0;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const char c = path[i];
        if (c == '/') {
            lastStep = i + 1;
        } else if (c == '[' || c == '(') {
            const std::size_t end = GroupEnd(path, i);
            if (end == std::string_view::npos) return shape;
            i = end - 1;
        } else if (!(IsNameCharacter(c) || c == ':' || c == '*' || c == '@' || c == ' ')) {
            return shape;
        }
    }
    shape.steps = true;
    shape.lastStepNamesElements = NamesElements(path.substr(lastStep));
    shape.plain = true;
    for (std::size_t start = 0;;) {
        const std::size_t slash = path.find('/', start);
        if (!IsPlainStep(path.substr(start, slash - start))) {
            shape.plain = false;
            break;
        }
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return shape;
}

// The items the key node's item name selects, by their number counted from 0.
//
// A tag name's items are the document's elements of that name, in document order.
// A path's item k is what the root element's selectSingleNode gives for the path
// followed by "[k]". That position applies to the path's last step, counted among
// the nodes that step selects from one context node (for "//item[k]", item number
// k of each parent of items), and the first such node in document order is the
// item. The items are found from one evaluation of the path where its form
// allows, and no item is asked for where none can be:
// - Plain element steps ("channel/item"): the nodes of the path without its last
//   step are all of one depth, so in document order, and item k is the k-th child
//   of that name of the first of them that has more than k.
// - Other paths of steps ("//item", "/rss/channel/item", "channel/item[guid]"):
//   there is no item k at or beyond the count n of the nodes the path selects.
//   When the last step names elements, it counts positions among one parent's
//   children in document order; if item n - 1 exists, one parent has all n nodes
//   as its children of the step, so item k is node k of them. So is a single
//   node that is item 0. Otherwise (items under several parents, a last step
//   such as ".." or "@id", a path such as "/" that takes no position) item k is
//   asked for, below the count only.
// - Unions and forms not known here: item k is asked for, for every k.
//
// Choice: a path's items are located by the path also for the attribute list,
// attribute fields and the search selection (not by the path as a tag name, which
// finds nothing), and an item number below 0 names no item, for paths as for tag
// names.
class Items {
public:
    Items(const DocumentRef& document, std::string itemName) : document_(document), name_(std::move(itemName)) {
        isPath_ = name_.find('/') != std::string::npos;
        if (!isPath_) {
            if (document_) list_ = document_->GetElementsByTagName(name_);
            return;
        }
        root_ = document_ ? document_->DocumentElement() : nullptr;
        const PathShape shape = ReadPathShape(name_);
        lookup_ = shape.plain ? Lookup::ChildrenOfParents : shape.steps ? Lookup::Undecided : Lookup::QueryEach;
        lastStepNamesElements_ = shape.lastStepNamesElements;
    }

    bool IsPath() const { return isPath_; }

    // The number of items: the elements of the tag name, or the nodes the path
    // selects.
    long Count() {
        if (!isPath_) return LengthOf(list_);
        return LengthOf(Selected());
    }

    NodeRef At(long k) {
        if (k < 0) return nullptr;
        if (!isPath_) return ItemOf(list_, k);
        if (!root_) return nullptr;
        switch (lookup_) {
            case Lookup::ChildrenOfParents: {
                if (!childrenRead_) ReadChildren();
                // The first parent whose count exceeds k: the counts' running maximum rises.
                const auto parent = std::upper_bound(runningMax_.begin(), runningMax_.end(), k);
                if (parent == runningMax_.end()) return nullptr;
                return ItemOf(children_[static_cast<std::size_t>(parent - runningMax_.begin())], k);
            }
            case Lookup::QueryEach:
                return Query(k);
            case Lookup::Undecided:
                Decide();
                return At(k);
            case Lookup::Selection:
                return ItemOf(Selected(), k);
            case Lookup::QueryBelowCount:
                return k < LengthOf(Selected()) ? Query(k) : nullptr;
        }
        return nullptr;
    }

private:
    enum class Lookup { ChildrenOfParents, Undecided, Selection, QueryBelowCount, QueryEach };

    const NodeListRef& Selected() {
        if (!selectedRead_ && root_) selected_ = root_->SelectNodes(name_);
        selectedRead_ = true;
        return selected_;
    }

    NodeRef Query(long k) const { return root_->SelectSingleNode(name_ + "[" + std::to_string(k) + "]"); }

    void Decide() {
        const long n = LengthOf(Selected());
        // A single node is item 0, as it comes first of its step, but only where
        // the path takes a position at all: "/" selects one node, and "/[0]" is
        // no pattern, so it has no item.
        const bool oneParent = n == 0 || ((n == 1 || lastStepNamesElements_) && Query(n - 1));
        lookup_ = oneParent ? Lookup::Selection : Lookup::QueryBelowCount;
    }

    void ReadChildren() {
        childrenRead_ = true;
        const std::size_t slash = name_.rfind('/');
        const NodeListRef parents = root_->SelectNodes(name_.substr(0, slash));
        const std::string lastStep = name_.substr(slash + 1);
        long most = 0;
        for (long i = 0, n = LengthOf(parents); i < n; ++i) {
            const NodeRef parent = ItemOf(parents, i);
            NodeListRef children = parent ? parent->SelectNodes(lastStep) : nullptr;
            most = std::max(most, LengthOf(children));
            children_.push_back(std::move(children));
            runningMax_.push_back(most);
        }
    }

    DocumentRef document_;
    std::string name_;
    bool isPath_ = false;
    NodeListRef list_;
    NodeRef root_;
    Lookup lookup_ = Lookup::QueryEach;
    bool lastStepNamesElements_ = false;
    bool selectedRead_ = false;
    NodeListRef selected_;
    bool childrenRead_ = false;
    std::vector<NodeListRef> children_;
    std::vector<long> runningMax_;
};

struct LineRange {
    std::int32_t first = 0;
    std::int32_t last = 0;
};

LineRange ResolveLines(const config::InstanceSettings& settings, Items& items) {
    LineRange range;
    const std::string_view start = text::TrimBlanks(settings.StartZeile.View());
    if (text::LooksNumeric(start)) {
        const std::int16_t first = text::Int16FromText(settings.StartZeile.View());
        const std::int16_t last = text::Int16FromText(settings.EndZeile.View());
        range.first = first;
        range.last = last < first ? first : last;
        if (!items.IsPath()) {
            const long n = items.Count();
            if (range.first > n) range.first = static_cast<std::int32_t>(n);
            if (range.last > n) range.last = static_cast<std::int32_t>(n);
        }
    } else if (IsAlphanumeric(start)) {
        // Search selection: the last item whose attribute holds the search text, in
        // any letter case. An empty search text matches every non-empty value. The
        // item number is kept whole, also beyond the 16-bit range of line numbers.
        const std::string wanted = text::UpperCase(text::TrimBlanks(settings.EndZeile.View()));
        const long n = items.Count();
        for (long i = 0; i < n; ++i) {
            const std::string value = text::UpperCase(AttributeOf(items.At(i), start));
            const bool match = wanted.empty() ? !value.empty() : value.find(wanted) != std::string::npos;
            if (match) range.first = range.last = static_cast<std::int32_t>(std::min<long>(i + 1, INT32_MAX));
        }
    }
    return range;
}

// ---- field values ---------------------------------------------------------------

class ItemReader {
public:
    ItemReader(NodeRef item, const config::InstanceSettings& settings)
        : item_(std::move(item)), stripTags_(settings.FLTHTML == 1), removeLineFeeds_(settings.FLTWrap == 1) {}

    // Attribute field: the attribute of node k of what the pattern selects in the
    // item. No filter.
    std::string AttributeField(const Field& f) const {
        if (!item_) return {};
        const std::optional<long> k = ListPosition(f.occurrence);
        if (!k) return {};
        return AttributeOf(ItemOf(item_->SelectNodes(f.pattern), *k), f.attributeName);
    }

    // Text field: empty for an item without text; else the text of the node the
    // path selects in the item, or of its k-th element of that name; then the
    // instance's filters.
    std::string TextField(const Field& f) {
        if (!item_) return {};
        std::string value;
        if (f.isPath) {
            value = TextOf(item_->SelectSingleNode(f.name));
        } else if (const std::optional<long> k = ListPosition(f.occurrence)) {
            value = TextOf(ItemOf(item_->GetElementsByTagName(f.name), *k));
        }
        // An empty value stays empty either way. An element inside the item whose
        // text holds anything but whitespace (blank, tab, CR, LF) puts that into
        // the item's text too, so the item's text is read only when that does not
        // settle it, and at most once per item: for values of whitespace alone, and
        // for names other than plain element names (paths may select nodes outside
        // the item or attributes, and Wine's component reads some names, such as
        // the empty one, as patterns that reach outside it).
        if (value.empty()) return value;
        const bool provesItemText = f.isPlainName && value.find_first_not_of(" \t\r\n") != std::string::npos;
        if (!provesItemText) {
            if (itemText_ == ItemText::Unread) itemText_ = item_->Text().empty() ? ItemText::Empty : ItemText::Present;
            if (itemText_ == ItemText::Empty) return {};
        }
        if (stripTags_) value = StripTags(value);
        if (removeLineFeeds_) value = RemoveLineFeeds(value);
        return value;
    }

    // The attribute text: each listed attribute's value and one blank.
    std::string AttributeText(const std::vector<std::string>& names) const {
        std::string attributes;
        for (const std::string& name : names) {
            attributes += AttributeOf(item_, name);
            attributes += ' ';
        }
        return attributes;
    }

private:
    NodeRef item_;
    bool stripTags_;
    bool removeLineFeeds_;
    enum class ItemText { Unread, Empty, Present } itemText_ = ItemText::Unread;
};

// Releases the current document when the extraction ends.
struct CurrentDocumentBinding {
    explicit CurrentDocumentBinding(const config::InstanceSettings& settings) { BindFeedDocument(settings); }
    ~CurrentDocumentBinding() { CurrentDocument().reset(); }
    CurrentDocumentBinding(const CurrentDocumentBinding&) = delete;
    CurrentDocumentBinding& operator=(const CurrentDocumentBinding&) = delete;
};

}  // namespace

std::string ExtractFeedText(const config::InstanceSettings& settings, std::string_view templateText,
                            std::string_view keyNode) {
    const CurrentDocumentBinding binding(settings);

    const std::size_t semicolon = keyNode.find(';');
    const std::string_view itemName = keyNode.substr(0, semicolon);
    const std::vector<std::string> attributeNames =
        semicolon == std::string_view::npos ? std::vector<std::string>{} : AttributeNames(keyNode.substr(semicolon + 1));

    Items items(CurrentDocument(), std::string(itemName));
    const LineRange range = ResolveLines(settings, items);

    Output output;
    const std::vector<Field> fields = ScanTemplate(templateText, output);
    output.SetFieldCount(fields.size());
    const bool decodeEntities = settings.FLTHTMLCode == 1;

    for (std::int64_t line = range.first; line <= range.last; ++line) {
        // Only the first 2047 characters are kept; once they cannot change, the
        // remaining items would make no difference. The entity step reads the
        // whole output, so with it the items stop only once nothing can change,
        // or when the replacements have spent their budget (see kOutputCapacity).
        if (!decodeEntities && output.PrefixIsFinal(kTextLength)) break;
        if (output.IsFinal() || output.Cost() >= kReplacementBudget) break;

        ItemReader item(items.At(static_cast<long>(line - 1)), settings);
        // Choice: the attribute text goes once in front of each item's copy of the
        // template, and is not repeated in front of the whole output after every
        // text field.
        output.Append(item.AttributeText(attributeNames));
        output.Append(templateText);
        for (const Field& f : fields) {
            if (f.renameSearch) output.Replace(*f.renameSearch, f.name);
            output.Replace(f.markerSearch, f.isAttribute ? item.AttributeField(f) : item.TextField(f));
        }
    }

    std::string& text = output.Text();
    if (decodeEntities) text = DecodeNamedEntities(DecodeNumericReferences(text));
    text.resize(text::FitLength(text, kTextLength));
    return std::move(text);
}

namespace {

// The named-entity decoder keeps 1023 bytes of its result; a record's text is
// decoded in pieces below that, each starting at a "&" (or, in a run without
// one, anywhere between whole characters), so that no reference is split.
constexpr std::size_t kEntityPiece = 900;

std::string DecodedEntities(std::string_view text) {
    const std::string numeric = DecodeNumericReferences(text);
    std::string_view rest = numeric;
    std::string decoded;
    while (!rest.empty()) {
        std::size_t end = rest.size();
        if (end > kEntityPiece) {
            const std::size_t amp = rest.substr(0, kEntityPiece).rfind('&');
            end = amp != std::string_view::npos && amp > 0 ? amp : text::FitLength(rest, kEntityPiece);
            if (end == 0) end = std::min(rest.size(), kEntityPiece);  // no whole character: never stall
        }
        decoded += DecodeNamedEntities(rest.substr(0, end));
        rest.remove_prefix(end);
    }
    return decoded;
}

// The fields a record reads of every item, whatever the template.
struct RecordFields {
    Field title = ParseField("title");
    Field link = ParseField("link");
    Field guid = ParseField("guid");
    Field id = ParseField("id");
    Field pubDate = ParseField("pubDate");
    Field dcDate = ParseField("dc:date");
    Field published = ParseField("published");
    Field updated = ParseField("updated");
};

// The Atom link that leads to the story: one without rel, or rel="alternate".
constexpr std::string_view kStoryLink = "link[not(@rel) or @rel='alternate']";
constexpr std::string_view kXmlBase = "xml:base";

// Whether a link element of the item (a descendant: the story link is a child)
// has an href or an xml:base; without one, the story link gives neither, and
// the pattern, which costs more than the rest of the record, is not asked.
bool MayHaveStoryLink(const NodeRef& item) {
    const NodeListRef links = item->GetElementsByTagName("link");
    for (long i = 0, n = LengthOf(links); i < n; ++i) {
        const NodeRef link = ItemOf(links, i);
        if (!AttributeOf(link, "href").empty() || !AttributeOf(link, kXmlBase).empty()) return true;
    }
    return false;
}

// The first of the dates that reads as one, else the first that is there.
std::string PublishedDate(std::initializer_list<std::string> dates) {
    for (const std::string& date : dates)
        if (timeutil::FeedDateSeconds(date)) return date;
    for (const std::string& date : dates)
        if (!date.empty()) return date;
    return {};
}

ItemRecord RecordOf(const NodeRef& node, const config::InstanceSettings& settings, std::string_view templateText,
                    const std::vector<std::string>& attributeNames, const RecordFields& f, const std::string& rootBase) {
    ItemRecord record;
    ItemReader item(node, settings);
    Output output;
    const std::vector<Field> fields = ScanTemplate(templateText, output);
    output.SetFieldCount(fields.size());
    output.Append(item.AttributeText(attributeNames));
    output.Append(templateText);
    for (const Field& field : fields) {
        if (output.Cost() >= kReplacementBudget) {
            record.displayCut = true;
            break;
        }
        if (field.renameSearch) output.Replace(*field.renameSearch, field.name);
        output.Replace(field.markerSearch, field.isAttribute ? item.AttributeField(field) : item.TextField(field));
    }
    record.displayCut = record.displayCut || output.Cut();
    record.display = std::move(output.Text());
    record.title = item.TextField(f.title);
    if (settings.FLTHTMLCode == 1) {
        record.display = DecodedEntities(record.display);
        record.title = DecodedEntities(record.title);
    }
    record.link = item.TextField(f.link);
    const NodeRef storyLink = MayHaveStoryLink(node) ? ItemOf(node->SelectNodes(kStoryLink), 0) : nullptr;
    record.atomHref = AttributeOf(storyLink, "href");
    record.guid = item.TextField(f.guid);
    if (record.guid.empty()) record.guid = item.TextField(f.id);
    record.published = PublishedDate({item.TextField(f.pubDate), item.TextField(f.dcDate), item.TextField(f.published)});
    record.updated = item.TextField(f.updated);
    record.rootBase = rootBase;
    record.itemBase = AttributeOf(node, kXmlBase);
    record.linkBase = AttributeOf(storyLink, kXmlBase);
    return record;
}

// The element name of the other kind of feed's items, for a key node of one.
std::string OtherKindOfItems(std::string_view itemName) {
    if (itemName == "item") return "entry";
    if (itemName == "entry") return "item";
    return {};
}

}  // namespace

ItemRecordList ExtractItemRecords(const config::InstanceSettings& settings, std::string_view templateText,
                                  std::string_view keyNode, std::size_t limit) {
    const CurrentDocumentBinding binding(settings);
    ItemRecordList list;
    const std::size_t semicolon = keyNode.find(';');
    list.itemName = std::string(keyNode.substr(0, semicolon));
    const std::vector<std::string> attributeNames =
        semicolon == std::string_view::npos ? std::vector<std::string>{} : AttributeNames(keyNode.substr(semicolon + 1));

    auto items = std::make_unique<Items>(CurrentDocument(), list.itemName);
    long count = items->Count();
    if (const std::string other = OtherKindOfItems(list.itemName); count == 0 && !other.empty()) {
        auto others = std::make_unique<Items>(CurrentDocument(), other);
        if (const long n = others->Count(); n > 0) {
            items = std::move(others);
            list.itemName = other;
            count = n;
        }
    }
    const LineRange range = ResolveLines(settings, *items);
    const RecordFields fields;
    const std::string rootBase =
        CurrentDocument() ? AttributeOf(CurrentDocument()->DocumentElement(), kXmlBase) : std::string();
    for (long k = 0; k < count; ++k) {
        if (list.items.size() >= limit) {
            list.leftOut = static_cast<std::size_t>(count - k);
            break;
        }
        const NodeRef node = items->At(k);
        if (!node) continue;
        ItemRecord record = RecordOf(node, settings, templateText, attributeNames, fields, rootBase);
        record.position = k + 1;
        record.shown = record.position >= range.first && record.position <= range.last;
        list.items.push_back(std::move(record));
    }
    return list;
}

}  // namespace vardel::feed
