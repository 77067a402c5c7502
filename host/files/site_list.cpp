#include "host/files/site_list.h"

#include "host/files/profile_file.h"
#include "text/text.h"

namespace newsmeter {
namespace {

constexpr std::string_view kSitesSection = "Sites";
constexpr std::string_view kStampSections[] = {"LastDL", "LastDLAddress"};
// A new file's line end, as the Windows tools that keep such lists write it.
constexpr std::string_view kNewFileLineEnd = "\r\n";

std::string Trimmed(std::string_view name) { return std::string(vardel::text::TrimBlanks(name)); }

bool EndsWithLineEnd(const std::string& text) {
    return !text.empty() && (text.back() == '\n' || text.back() == '\r');
}

}  // namespace

std::string SiteMatchKey(std::string_view name) { return vardel::text::UpperCase(vardel::text::TrimBlanks(name)); }

SiteList::SiteList(std::string_view text, TextConversion conversion) : conversion_(std::move(conversion)) {
    enum class Inside { Other, Sites, Stamps };
    Inside inside = Inside::Other;
    bool sitesSeen = false;
    bool stampsSeen[std::size(kStampSections)] = {};
    const std::vector<ini::TextLine> lines = ini::Lines(text);
    lines_.reserve(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const ini::TextLine& line = lines[i];
        lines_.push_back({std::string(line.whole), false});
        if (lineEnd_.empty() && !line.end.empty()) lineEnd_ = line.end;
        if (line.kind == ini::LineKind::Section) {
            // Only the first of equal sections counts, as for the reader.
            inside = Inside::Other;
            if (ini::SameName(line.name, kSitesSection) && !sitesSeen) {
                sitesSeen = hasSitesSection_ = true;
                inside = Inside::Sites;
                addAfter_ = i;
            }
            for (std::size_t s = 0; s < std::size(kStampSections); ++s) {
                if (ini::SameName(line.name, kStampSections[s]) && !stampsSeen[s]) {
                    stampsSeen[s] = true;
                    inside = Inside::Stamps;
                }
            }
        } else if (line.kind == ini::LineKind::Entry || line.kind == ini::LineKind::Bare) {
            if (inside == Inside::Sites) {
                sites_.push_back({Out(line.name), Out(line.value)});
                places_.push_back({false, i});
                addAfter_ = i;
            } else if (inside == Inside::Stamps && line.kind == ini::LineKind::Entry) {
                stampLines_[ini::FoldedName(line.name)].push_back(i);
            }
        }
    }
    if (lineEnd_.empty()) lineEnd_ = kNewFileLineEnd;
    IndexNames();
}

std::string SiteList::In(std::string_view text) const {
    return conversion_.in ? conversion_.in(text) : std::string(text);
}

std::string SiteList::Out(std::string_view text) const {
    return conversion_.out ? conversion_.out(text) : std::string(text);
}

void SiteList::IndexNames() {
    byName_.clear();
    addresses_.clear();
    byName_.reserve(sites_.size());
    for (std::size_t i = 0; i < sites_.size(); ++i) {
        byName_.try_emplace(SiteMatchKey(sites_[i].name), static_cast<int>(i));
        ++addresses_[sites_[i].address];
    }
}

int SiteList::Find(std::string_view name) const {
    const auto found = byName_.find(SiteMatchKey(name));
    return found == byName_.end() ? -1 : found->second;
}

bool SiteList::HasAddress(std::string_view address) const {
    const auto found = addresses_.find(std::string(address));
    return found != addresses_.end() && found->second > 0;
}

std::string SiteList::WhyNotAName(std::string_view given, int except) const {
    const std::string_view name = vardel::text::TrimBlanks(given);
    if (name.empty()) return "a site needs a name";
    if (name.size() > kSiteNameCapacity)
        return "a site's name has at most " + std::to_string(kSiteNameCapacity) + " characters (this one has " +
               std::to_string(name.size()) + ")";
    if (HasControlCharacter(name))
        return "a site's name cannot hold a control character (a tab, a line break, a vertical tab, a form "
               "feed, ...): the plug-in would read another name or a section";
    if (name.find('=') != std::string_view::npos) return "a site's name cannot hold \"=\" (it ends the name)";
    if (name.front() == ';' || name.front() == '[') return "a site's name cannot start with \";\" or \"[\"";
    const int found = Find(name);
    if (found >= 0 && found != except)
        return "there is a site \"" + sites_[static_cast<std::size_t>(found)].name +
               "\" already (names match in any letter case)";
    return {};
}

std::string SiteList::WhyNotAnAddress(std::string_view given) {
    const std::string_view address = vardel::text::TrimBlanks(given);
    if (address.empty()) return "a site needs an address (an http or https address, or a file path)";
    if (HasControlCharacter(address))
        return "a site's address is one line without control characters (tabs, line breaks, ...)";
    if (address.size() > kSiteAddressCapacity)
        return "a site's address has at most " + std::to_string(kSiteAddressCapacity) +
               " bytes, as many as the plug-in keeps (this one has " + std::to_string(address.size()) +
               "; the plug-in would fetch it cut)";
    return {};
}

SiteList::Line& SiteList::LineAt(Place place) { return place.added ? added_[place.at] : lines_[place.at]; }

void SiteList::RemoveStamps(std::string_view name) {
    const auto found = stampLines_.find(ini::FoldedName(In(Trimmed(name))));
    if (found == stampLines_.end()) return;
    for (const std::size_t line : found->second) lines_[line].gone = true;
    stampLines_.erase(found);
}

void SiteList::ReplaceKey(Line& line, std::string_view key) {
    const std::vector<ini::TextLine> lexed = ini::Lines(line.bytes);
    if (lexed.empty()) return;
    const std::string_view name = lexed.front().name;
    line.bytes.replace(static_cast<std::size_t>(name.data() - line.bytes.data()), name.size(), key);
}

void SiteList::Add(std::string_view given, std::string_view givenAddress) {
    const std::string name = Trimmed(given);
    const std::string address = Trimmed(givenAddress);
    RemoveStamps(name);
    added_.push_back({In(name) + "=" + In(address) + lineEnd_, false});
    sites_.push_back({name, address});
    places_.push_back({true, added_.size() - 1});
    byName_.try_emplace(SiteMatchKey(name), static_cast<int>(sites_.size() - 1));
    ++addresses_[address];
}

void SiteList::Remove(int site) {
    if (site < 0 || static_cast<std::size_t>(site) >= sites_.size()) return;
    const auto index = static_cast<std::size_t>(site);
    LineAt(places_[index]).gone = true;
    RemoveStamps(sites_[index].name);
    sites_.erase(sites_.begin() + site);
    places_.erase(places_.begin() + site);
    IndexNames();
}

void SiteList::Rename(int site, std::string_view given) {
    if (site < 0 || static_cast<std::size_t>(site) >= sites_.size()) return;
    const auto index = static_cast<std::size_t>(site);
    const std::string name = Trimmed(given);
    const std::string oldKey = ini::FoldedName(In(sites_[index].name));
    const std::string newKey = ini::FoldedName(In(name));
    // Stamps under the new name belong to no site (names are unique): they go,
    // unless the new name is the old one in other letters.
    if (newKey != oldKey) RemoveStamps(name);
    ReplaceKey(LineAt(places_[index]), In(name));
    const auto stamps = stampLines_.find(oldKey);
    if (stamps != stampLines_.end()) {
        std::vector<std::size_t> moved = std::move(stamps->second);
        stampLines_.erase(stamps);
        for (const std::size_t line : moved) ReplaceKey(lines_[line], In(name));
        stampLines_[newKey] = std::move(moved);
    }
    sites_[index].name = name;
    IndexNames();
}

std::string SiteList::Text() const {
    bool anyAdded = false;
    std::size_t size = 0;
    for (const Line& line : lines_) size += line.bytes.size();
    for (const Line& line : added_) {
        anyAdded = anyAdded || !line.gone;
        size += line.bytes.size();
    }
    std::string text;
    text.reserve(size + 32);
    const auto appendAdded = [&] {
        for (const Line& line : added_)
            if (!line.gone) text += line.bytes;
    };
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (!lines_[i].gone) text += lines_[i].bytes;
        if (anyAdded && hasSitesSection_ && i == addAfter_) {
            // The last line of the text may have no line end of its own.
            if (!lines_[i].gone && !EndsWithLineEnd(lines_[i].bytes)) text += lineEnd_;
            appendAdded();
        }
    }
    if (anyAdded && !hasSitesSection_) {
        // A new section, set apart from what is there by a blank line.
        if (!text.empty()) {
            if (!EndsWithLineEnd(text)) text += lineEnd_;
            const std::vector<ini::TextLine> last = ini::Lines(text);
            if (!last.empty() && last.back().kind != ini::LineKind::Blank) text += lineEnd_;
        }
        text += "[" + std::string(kSitesSection) + "]" + lineEnd_;
        appendAdded();
    }
    return text;
}

}  // namespace newsmeter
