#include "host/files/site_list_file.h"

#include "text/text.h"

namespace newsmeter {
namespace {

std::string_view TrimBlanksAndTabs(std::string_view s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

bool SameAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The name of a section line ("[name]", the name up to the line's last "]"),
// or false for another line.
bool SectionName(std::string_view line, std::string& name) {
    const std::string_view t = TrimBlanksAndTabs(line);
    if (t.empty() || t.front() != '[') return false;
    const auto close = t.rfind(']');
    name = std::string(TrimBlanksAndTabs(t.substr(1, close == std::string_view::npos || close == 0 ? t.size() - 1
                                                                                                    : close - 1)));
    return true;
}

bool IsEntry(std::string_view line) {
    const std::string_view t = TrimBlanksAndTabs(line);
    return !t.empty() && t.front() != ';' && t.front() != '[';
}

std::string_view EntryKey(std::string_view line) {
    return TrimBlanksAndTabs(line.substr(0, line.find('=')));
}

}  // namespace

std::string SiteMatchKey(std::string_view name) { return vardel::text::UpperCase(vardel::text::TrimBlanks(name)); }

SiteListText::SiteListText(std::string text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const auto lf = text.find('\n', at);
        Line line;
        if (lf == std::string::npos) {
            line.text = text.substr(at);
            at = text.size();
        } else {
            const bool cr = lf > at && text[lf - 1] == '\r';
            line.text = text.substr(at, lf - at - (cr ? 1 : 0));
            line.end = cr ? "\r\n" : "\n";
            at = lf + 1;
        }
        lines_.push_back(std::move(line));
    }
}

SiteListText::Place SiteListText::FindSection(std::string_view wanted) const {
    Place place;
    bool inside = false;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        std::string name;
        if (SectionName(lines_[i].text, name)) {
            if (place.found) break;  // the first of equal sections counts
            inside = SameAscii(name, wanted);
            if (inside) {
                place.found = true;
                place.header = i;
            }
        } else if (inside && IsEntry(lines_[i].text)) {
            place.entries.push_back(i);
        }
    }
    return place;
}

std::vector<SiteLine> SiteListText::Sites() const {
    std::vector<SiteLine> sites;
    for (std::size_t i : FindSection("Sites").entries) {
        const std::string_view line = TrimBlanksAndTabs(lines_[i].text);
        const auto equals = line.find('=');
        SiteLine site;
        site.name = std::string(vardel::text::TrimBlanks(EntryKey(line)));
        if (equals != std::string_view::npos) site.address = std::string(TrimBlanksAndTabs(line.substr(equals + 1)));
        const int stamp = FindStamp(site.name);
        if (stamp >= 0) {
            const std::string_view text = lines_[static_cast<std::size_t>(stamp)].text;
            site.stamp = std::string(TrimBlanksAndTabs(text.substr(text.find('=') + 1)));
        }
        sites.push_back(std::move(site));
    }
    return sites;
}

int SiteListText::Find(std::string_view name) const {
    const std::string key = SiteMatchKey(name);
    const std::vector<SiteLine> sites = Sites();
    for (std::size_t i = 0; i < sites.size(); ++i)
        if (SiteMatchKey(sites[i].name) == key) return static_cast<int>(i);
    return -1;
}

int SiteListText::FindStamp(std::string_view name) const {
    const std::string_view key = vardel::text::TrimBlanks(name);
    for (std::size_t i : FindSection("lastDL").entries) {
        const std::string_view line = lines_[i].text;
        if (line.find('=') != std::string_view::npos && SameAscii(EntryKey(line), key)) return static_cast<int>(i);
    }
    return -1;
}

std::string SiteListText::WhyNotAName(std::string_view given, int except) const {
    const std::string_view name = vardel::text::TrimBlanks(given);
    if (name.empty()) return "a site needs a name";
    if (name.size() > kSiteNameCapacity)
        return "a site's name has at most " + std::to_string(kSiteNameCapacity) + " characters (this one has " +
               std::to_string(name.size()) + ")";
    if (name.find_first_of("\r\n") != std::string_view::npos) return "a site's name is one line";
    if (name.find('=') != std::string_view::npos) return "a site's name cannot hold \"=\" (it ends the name)";
    if (name.front() == ';' || name.front() == '[' || name.front() == '\t')
        return "a site's name cannot start with \";\", \"[\" or a tab";
    const int found = Find(name);
    if (found >= 0 && found != except) return "there is a site \"" + Sites()[static_cast<std::size_t>(found)].name +
                                              "\" already (names match in any letter case)";
    return {};
}

std::string SiteListText::LineEnd() const {
    return !lines_.empty() && lines_.front().end == "\n" ? "\n" : "\r\n";
}

void SiteListText::InsertLine(std::size_t at, std::string text) {
    // The line before gets a line end if it was the last one without.
    if (at > 0 && lines_[at - 1].end.empty()) lines_[at - 1].end = LineEnd();
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), Line{std::move(text), LineEnd()});
}

void SiteListText::Add(std::string_view name, std::string_view address) {
    const std::string line = std::string(vardel::text::TrimBlanks(name)) + "=" + std::string(address);
    const Place sites = FindSection("Sites");
    if (!sites.found) {
        InsertLine(lines_.size(), "[Sites]");
        InsertLine(lines_.size(), line);
        return;
    }
    InsertLine((sites.entries.empty() ? sites.header : sites.entries.back()) + 1, line);
}

void SiteListText::Remove(int site) {
    const Place sites = FindSection("Sites");
    if (site < 0 || static_cast<std::size_t>(site) >= sites.entries.size()) return;
    const std::size_t line = sites.entries[static_cast<std::size_t>(site)];
    const int stamp = FindStamp(Sites()[static_cast<std::size_t>(site)].name);
    // The later line first, so that the other index stays right.
    std::vector<std::size_t> gone{line};
    if (stamp >= 0) gone.push_back(static_cast<std::size_t>(stamp));
    if (gone.size() == 2 && gone[1] < gone[0]) std::swap(gone[0], gone[1]);
    for (auto i = gone.rbegin(); i != gone.rend(); ++i) lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(*i));
}

void SiteListText::Rename(int site, std::string_view newName) {
    const Place sites = FindSection("Sites");
    if (site < 0 || static_cast<std::size_t>(site) >= sites.entries.size()) return;
    const std::string name(vardel::text::TrimBlanks(newName));
    const int stamp = FindStamp(Sites()[static_cast<std::size_t>(site)].name);
    // The key is replaced; what follows it (the "=" and the value) stays as written.
    auto replaceKey = [&](std::string& text) {
        const std::string_view key = EntryKey(text);
        const std::size_t start = static_cast<std::size_t>(key.data() - text.data());
        text.replace(start, key.size(), name);
    };
    replaceKey(lines_[sites.entries[static_cast<std::size_t>(site)]].text);
    if (stamp >= 0) replaceKey(lines_[static_cast<std::size_t>(stamp)].text);
}

const std::string& SiteListText::Text() const {
    joined_.clear();
    for (const Line& line : lines_) joined_ += line.text + line.end;
    return joined_;
}

}  // namespace newsmeter
