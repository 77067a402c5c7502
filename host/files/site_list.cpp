/*
 * Parses the site list's text once into its sites, the byte spans of their lines and the lines of
 * the two stamp sections, then records each edit beside the unchanged text: changes and removals
 * of existing lines go into edits_, keyed by line offset, and new lines go into added_. Text()
 * walks edits_ in offset order, copies the untouched bytes between edits, and splices added lines
 * in after the last site line or into a new Sites section at the end. Lookups by name, address and
 * stamp name scan the lists until a few questions have been asked, then use hash indexes. An edit
 * that shifts site numbers or changes a key drops those indexes so they are rebuilt.
 */
#include "host/files/site_list.h"

#include "host/files/profile_file.h"
#include "text/text.h"

namespace newsmeter {
namespace {

constexpr std::string_view kSitesSection = "Sites";
// Both stamp sections hold lines keyed by site name, so a rename or removal touches the matching
// lines in each.
constexpr std::string_view kStampSections[] = {"LastDL", "LastDLAddress"};
// A new file's line end, as the Windows tools that keep such lists write it.
constexpr std::string_view kNewFileLineEnd = "\r\n";

std::string Trimmed(std::string_view name) { return std::string(vardel::text::TrimBlanks(name)); }

// Either byte counts as an end, so a text ending in a lone CR is taken as ended.
bool EndsWithLineEnd(const std::string& text) {
    return !text.empty() && (text.back() == '\n' || text.back() == '\r');
}

// addresses_ keeps only this hash, and HasAddress compares the stored address, so two addresses
// sharing a hash are still told apart.
std::size_t AddressHash(std::string_view address) { return std::hash<std::string_view>()(address); }

// The rest of a site's line after its key, with a new value: what stands up to
// the value ("=" and the blanks after it) and the line end stay.
std::string LineWithValue(std::string_view afterKey, std::string_view value) {
    // Example: afterKey " = old\r\n" with value "new" gives " = new\r\n". The "\r\n" is split off,
    // the blank after "=" stays, and the old value with any blanks after it is replaced.
    std::size_t contentEnd = afterKey.size();
    while (contentEnd > 0 && (afterKey[contentEnd - 1] == '\n' || afterKey[contentEnd - 1] == '\r')) --contentEnd;
    const std::string_view lineEnd = afterKey.substr(contentEnd);
    const std::size_t eq = afterKey.substr(0, contentEnd).find('=');
    std::string line;
    if (eq == std::string_view::npos) {
        // A bare line has no "=", so one is supplied: afterKey "\n" with value "new" gives
        // "=new\n".
        line = "=";
    } else {
        std::size_t valueBegin = eq + 1;
        while (valueBegin < contentEnd && (afterKey[valueBegin] == ' ' || afterKey[valueBegin] == '\t')) ++valueBegin;
        line = std::string(afterKey.substr(0, valueBegin));
    }
    line += value;
    line += lineEnd;
    return line;
}

}  // namespace

std::string SiteMatchKey(std::string_view name) { return vardel::text::UpperCase(vardel::text::TrimBlanks(name)); }

SiteList::SiteList(std::string_view text, TextConversion conversion)
    : conversion_(std::move(conversion)), text_(text) {
    enum class Inside { Other, Sites, Stamps };
    Inside inside = Inside::Other;
    bool sitesSeen = false;
    bool stampsSeen[std::size(kStampSections)] = {};
    // Offsets are measured against text_, so the reader below must read the member, not the
    // parameter: each line's views point into text_.
    const auto offset = [&](std::string_view part) { return static_cast<std::size_t>(part.data() - text_.data()); };
    ini::LineReader reader(text_);
    ini::TextLine line;
    while (reader.Next(line)) {
        // The first line that has a line end sets the one new lines get; a text with none falls
        // back to CR LF at the end.
        if (lineEnd_.empty() && !line.end.empty()) lineEnd_ = line.end;
        const Entry entry{false, 0, offset(line.whole), offset(line.whole) + line.whole.size(), offset(line.name),
                          offset(line.name) + line.name.size()};
        if (line.kind == ini::LineKind::Section) {
            // Only the first of equal sections counts, as for the reader.
            inside = Inside::Other;
            // Only the first Sites section collects sites. addAt_ starts right after its header,
            // so added sites land there even when the section holds no site yet.
            if (ini::SameName(line.name, kSitesSection) && !sitesSeen) {
                sitesSeen = true;
                inside = Inside::Sites;
                addAt_ = entry.lineEnd;
            }
            for (std::size_t s = 0; s < std::size(kStampSections); ++s) {
                if (ini::SameName(line.name, kStampSections[s]) && !stampsSeen[s]) {
                    stampsSeen[s] = true;
                    inside = Inside::Stamps;
                }
            }
        } else if (line.kind == ini::LineKind::Entry || line.kind == ini::LineKind::Bare) {
            if (inside == Inside::Sites) {
                // Names and values are converted to the plug-in's code page for sites_; a bare
                // line gives a site with an empty address.
                sites_.push_back({Out(line.name), Out(line.value)});
                entries_.push_back(entry);
                // Moving addAt_ past each site line leaves it after the section's last site line,
                // so any other lines after that one stay after the added sites.
                addAt_ = entry.lineEnd;
            } else if (inside == Inside::Stamps && line.kind == ini::LineKind::Entry) {
                // A bare line in a stamp section is not kept as a stamp.
                stamps_.push_back({entry, false, {}});
            }
        }
    }
    if (lineEnd_.empty()) lineEnd_ = kNewFileLineEnd;
}

std::string SiteList::In(std::string_view text) const {
    return conversion_.in ? conversion_.in(text) : std::string(text);
}

std::string SiteList::Out(std::string_view text) const {
    return conversion_.out ? conversion_.out(text) : std::string(text);
}

bool SiteList::Indexed() const {
    if (indexed_) return true;
    // The first four calls return false and callers scan linearly; the fifth builds all three
    // indexes, and later calls use them.
    if (++questions_ <= 4) return false;
    indexed_ = true;
    byName_.reserve(sites_.size());
    addresses_.reserve(sites_.size());
    for (std::size_t i = 0; i < sites_.size(); ++i) {
        // try_emplace keeps the first site of a key, which matches the linear scan in Find
        // returning the first match.
        byName_.try_emplace(SiteMatchKey(sites_[i].name), static_cast<int>(i));
        addresses_.emplace(AddressHash(sites_[i].address), static_cast<int>(i));
    }
    stampsByName_.reserve(stamps_.size());
    for (std::size_t i = 0; i < stamps_.size(); ++i) {
        const Stamp& stamp = stamps_[i];
        if (stamp.gone) continue;
        // A renamed stamp's key is held in stamp.key; an untouched one is read from the original
        // text.
        const std::string_view key = stamp.key.empty() ? std::string_view(text_).substr(
                                                             stamp.entry.keyBegin, stamp.entry.keyEnd - stamp.entry.keyBegin)
                                                       : std::string_view(stamp.key);
        stampsByName_.emplace(ini::FoldedName(key), i);
    }
    return true;
}

void SiteList::Reindex() {
    if (!indexed_) return;
    // The next lookups scan again, and the fifth question rebuilds the indexes from the current
    // sites_ and stamps_.
    indexed_ = false;
    questions_ = 0;
    byName_.clear();
    addresses_.clear();
    stampsByName_.clear();
}

int SiteList::Find(std::string_view name) const {
    const std::string key = SiteMatchKey(name);
    if (Indexed()) {
        const auto found = byName_.find(key);
        return found == byName_.end() ? -1 : found->second;
    }
    for (std::size_t i = 0; i < sites_.size(); ++i)
        if (SiteMatchKey(sites_[i].name) == key) return static_cast<int>(i);
    return -1;
}

bool SiteList::HasAddress(std::string_view address) const {
    if (!Indexed()) {
        for (const Site& site : sites_)
            if (site.address == address) return true;
        return false;
    }
    const auto [first, last] = addresses_.equal_range(AddressHash(address));
    for (auto it = first; it != last; ++it)
        if (sites_[static_cast<std::size_t>(it->second)].address == address) return true;
    return false;
}

std::string SiteList::WhyNotAName(std::string_view given, int except) const {
    // Every check runs on the trimmed name, which is the name the site will get.
    const std::string_view name = vardel::text::TrimBlanks(given);
    if (name.empty()) return "a site needs a name";
    if (name.size() > kSiteNameCapacity)
        return "a site's name has at most " + std::to_string(kSiteNameCapacity) + " characters (this one has " +
               std::to_string(name.size()) + ")";
    if (HasControlCharacter(name))
        return "a site's name cannot hold a control character (a tab, a line break, a vertical tab, a form "
               "feed, ...): the plug-in would read another name or a section";
    if (name.find('=') != std::string_view::npos) return "a site's name cannot hold \"=\" (it ends the name)";
    // A line starting with ";" or "[" would be read as a comment or a section header.
    if (name.front() == ';' || name.front() == '[') return "a site's name cannot start with \";\" or \"[\"";
    const int found = Find(name);
    // except lets a site keep its own name in other letters: renaming "stadt" to "Stadt" finds
    // that same site and passes.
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

void SiteList::Remove(const Entry& entry) {
    // An added line is flagged rather than erased, so the indexes that other entries hold into
    // added_ stay valid.
    if (entry.added) {
        added_[entry.at].gone = true;
        return;
    }
    // All edits of one line share the map slot at its offset, so a new key and a new address on
    // the same line both apply, and a removal after either wins.
    Edit& edit = edits_[entry.lineBegin];
    edit.entry = entry;
    edit.gone = true;
}

void SiteList::Rekey(Entry& entry, std::string_view key) {
    if (entry.added) {
        AddedLine& line = added_[entry.at];
        // keyLength marks where the key ends in bytes, so the "=", the value and the line end
        // after it stay.
        line.bytes.replace(0, line.keyLength, key);
        line.keyLength = key.size();
        return;
    }
    Edit& edit = edits_[entry.lineBegin];
    edit.entry = entry;
    edit.rekeyed = true;
    edit.key = std::string(key);
}

std::vector<std::size_t> SiteList::TakeStamps(const std::string& folded) {
    std::vector<std::size_t> taken;
    if (Indexed()) {
        const auto [first, last] = stampsByName_.equal_range(folded);
        for (auto it = first; it != last; ++it) taken.push_back(it->second);
        // Once erased, the stamps cannot be found under the old name; Rename adds them back under
        // the new one.
        stampsByName_.erase(first, last);
        return taken;
    }
    // Without the index nothing is taken out of a lookup; stamps already gone are skipped.
    for (std::size_t i = 0; i < stamps_.size(); ++i) {
        const Stamp& stamp = stamps_[i];
        const std::string_view key = stamp.key.empty() ? std::string_view(text_).substr(
                                                             stamp.entry.keyBegin, stamp.entry.keyEnd - stamp.entry.keyBegin)
                                                       : std::string_view(stamp.key);
        if (!stamp.gone && ini::SameName(key, folded)) taken.push_back(i);
    }
    return taken;
}

void SiteList::RemoveStamps(std::string_view name) {
    // The name is trimmed and converted to the file's text before it is folded, which is the form
    // stamp keys have in the text.
    for (const std::size_t i : TakeStamps(ini::FoldedName(In(Trimmed(name))))) {
        Remove(stamps_[i].entry);
        // Marking the stamp gone keeps later scans and index rebuilds from finding it.
        stamps_[i].gone = true;
    }
}

void SiteList::ForgetDownload(int site) {
    if (site >= 0 && static_cast<std::size_t>(site) < sites_.size()) RemoveStamps(sites_[static_cast<std::size_t>(site)].name);
}

void SiteList::Add(std::string_view given, std::string_view givenAddress) {
    const std::string name = Trimmed(given);
    const std::string address = Trimmed(givenAddress);
    // Stamps under this name were left by an earlier site of that name, so they are removed before
    // the new site takes it.
    RemoveStamps(name);
    const std::string key = In(name);
    // The line is built in the file's text and ends with the line end of the text's first line.
    added_.push_back({key + "=" + In(address) + lineEnd_, key.size(), false});
    Entry entry;
    entry.added = true;
    entry.at = added_.size() - 1;
    sites_.push_back({name, address});
    entries_.push_back(entry);
    // Appending shifts no existing site number, so an index that is already built is extended
    // rather than dropped.
    if (indexed_) {
        byName_.try_emplace(SiteMatchKey(name), static_cast<int>(sites_.size() - 1));
        addresses_.emplace(AddressHash(address), static_cast<int>(sites_.size() - 1));
    }
}

void SiteList::Remove(int site) {
    if (site < 0 || static_cast<std::size_t>(site) >= sites_.size()) return;
    const auto index = static_cast<std::size_t>(site);
    // The line and the stamps are removed while sites_[index] still holds the name that
    // RemoveStamps looks up.
    Remove(entries_[index]);
    RemoveStamps(sites_[index].name);
    sites_.erase(sites_.begin() + site);
    entries_.erase(entries_.begin() + site);
    Reindex();  // the numbers of the later sites changed
}

void SiteList::Rename(int site, std::string_view given) {
    if (site < 0 || static_cast<std::size_t>(site) >= sites_.size()) return;
    const auto index = static_cast<std::size_t>(site);
    const std::string name = Trimmed(given);
    const std::string key = In(name);
    const std::string oldFolded = ini::FoldedName(In(sites_[index].name));
    const std::string newFolded = ini::FoldedName(key);
    // Stamps under the new name belong to no site (names are unique): they go,
    // unless the new name is the old one in other letters.
    if (newFolded != oldFolded) RemoveStamps(name);
    Rekey(entries_[index], key);
    // This runs only after the stamps under the new name are removed; in the other order, the
    // stamps just moved to the new name would be removed too.
    for (const std::size_t i : TakeStamps(oldFolded)) {
        Rekey(stamps_[i].entry, key);
        stamps_[i].key = key;
        if (indexed_) stampsByName_.emplace(newFolded, i);
    }
    sites_[index].name = name;
    // byName_ is keyed by the old name, so the indexes are dropped.
    Reindex();
}

void SiteList::SetAddress(int site, std::string_view given) {
    if (site < 0 || static_cast<std::size_t>(site) >= sites_.size()) return;
    const auto index = static_cast<std::size_t>(site);
    const std::string address = Trimmed(given);
    // The stamps are removed by the unchanged name first; they belong to the old address.
    RemoveStamps(sites_[index].name);
    Entry& entry = entries_[index];
    if (entry.added) {
        AddedLine& line = added_[entry.at];
        // An added line is rebuilt from its key; it has no blanks around "=" to keep.
        line.bytes = line.bytes.substr(0, line.keyLength) + "=" + In(address) + lineEnd_;
    } else {
        Edit& edit = edits_[entry.lineBegin];
        edit.entry = entry;
        edit.readdressed = true;
        edit.address = In(address);
    }
    sites_[index].address = address;
    // The address hash changed, so the indexes are dropped.
    Reindex();
}

std::string SiteList::Text() const {
    bool anyAdded = false;
    // The reservation covers the original text, every added line and a little room for extra line
    // ends and a new section header.
    std::size_t size = text_.size() + 64;
    for (const AddedLine& line : added_) {
        anyAdded = anyAdded || !line.gone;
        size += line.bytes.size();
    }
    std::string text;
    text.reserve(size);
    std::size_t at = 0;  // how far text_ is copied
    // copyUntil never moves back: an end at or before at copies nothing, so bytes already copied
    // or skipped are not repeated.
    const auto copyUntil = [&](std::size_t end) {
        if (end > at) text.append(text_, at, end - at);
        at = end > at ? end : at;
    };
    const auto appendAdded = [&] {
        // The line before may be the text's last, without a line end.
        if (!text.empty() && !EndsWithLineEnd(text)) text += lineEnd_;
        for (const AddedLine& line : added_)
            if (!line.gone) text += line.bytes;
    };
    // With no Sites section, addAt_ is npos and the added lines go into a new section at the end
    // instead.
    const bool insertHere = anyAdded && addAt_ != std::string::npos;
    bool inserted = false;
    for (const auto& [begin, edit] : edits_) {
        // addAt_ is the end of the last site line, where the next line begins, so the added lines
        // go in before the first edited line at or past it and the output stays in offset order.
        if (insertHere && !inserted && begin >= addAt_) {
            copyUntil(addAt_);
            appendAdded();
            inserted = true;
        }
        copyUntil(begin);
        const Entry& e = edit.entry;
        if (!edit.gone) {
            // The bytes before the key, such as leading blanks, are kept.
            text.append(text_, e.lineBegin, e.keyBegin - e.lineBegin);
            text += edit.rekeyed ? edit.key : text_.substr(e.keyBegin, e.keyEnd - e.keyBegin);
            const std::string_view afterKey = std::string_view(text_).substr(e.keyEnd, e.lineEnd - e.keyEnd);
            if (edit.readdressed)
                text += LineWithValue(afterKey, edit.address);
            else
                text += afterKey;
        }
        // Jumping to lineEnd drops a removed line whole, its line end included.
        at = e.lineEnd;
    }
    // No edit lay past addAt_, so the added lines go in now, before the rest of the text is
    // copied.
    if (insertHere && !inserted) {
        copyUntil(addAt_);
        appendAdded();
    }
    copyUntil(text_.size());
    if (anyAdded && addAt_ == std::string::npos) {
        // A new section, set apart from what is there by a blank line.
        if (!text.empty()) {
            if (!EndsWithLineEnd(text)) text += lineEnd_;
            ini::LineReader reader(text);
            ini::TextLine line, last;
            while (reader.Next(line)) last = line;
            // When the last line read is not blank, one more line end leaves a blank line before
            // the "[Sites]" header.
            if (last.kind != ini::LineKind::Blank) text += lineEnd_;
        }
        text += '[';
        text += kSitesSection;
        text += ']';
        text += lineEnd_;
        appendAdded();
    }
    return text;
}

}  // namespace newsmeter
