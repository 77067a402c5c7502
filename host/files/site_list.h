// The plug-in's site list (plugins/Vardel/Vardel2.ini) as a document that
// newsmeter reads and edits: the sites of its section "Sites" (name=address, one
// a line, in site order), their download stamps in section "LastDL" and the
// addresses of the stamps in section "LastDLAddress".
//
// The document reads the file's text with the INI reader the plug-in reads it
// with, so both see the same sites: the first of two equal sections counts, a
// line ends at LF, CR LF or CR, a line without "=" is a site without address.
// Site names match as the plug-in matches them: without the blanks around them,
// in its upper-case mapping (so "stadt" and "STADT" are one site).
//
// An edit changes only the lines it must; every other line keeps its bytes, its
// place and its line end, and a new line takes the line end of the text's first
// line (CR LF for a new file). Every lookup costs a hash lookup and every edit a
// constant time, however long the list; Text() joins the lines once.
//
// Names and addresses given and returned are in the plug-in's code page; in a
// Unicode file they are converted as the plug-in converts them.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace newsmeter {

struct Site {
    std::string name;     // as the plug-in reads it: the part before the first "=", trimmed
    std::string address;  // the part after it, trimmed; empty for a line without "="
};

// The longest name the plug-in keeps whole (its name field).
inline constexpr std::size_t kSiteNameCapacity = 100;
// The longest address the plug-in keeps whole (bytes of its code page).
inline constexpr std::size_t kSiteAddressCapacity = 255;
// The most sites the plug-in's site table keeps: site numbers are 16-bit.
inline constexpr std::size_t kMaxSites = 32767;

// Conversions of texts between the plug-in's code page and the file's text;
// empty functions leave texts as they are.
struct TextConversion {
    std::function<std::string(std::string_view)> in;   // plug-in's text to the file's
    std::function<std::string(std::string_view)> out;  // and back
};

class SiteList {
public:
    explicit SiteList(std::string_view text, TextConversion conversion = {});

    const std::vector<Site>& Sites() const { return sites_; }
    // The site's index in Sites(), or -1.
    int Find(std::string_view name) const;
    // Whether a site has this address (as the plug-in reads it).
    bool HasAddress(std::string_view address) const;
    // True when the list holds as many sites as the plug-in keeps.
    bool Full() const { return sites_.size() >= kMaxSites; }

    // Why a name cannot be a new site's name (or the new name of site except),
    // or empty when it can: empty, longer than 100 characters, a control
    // character (which the reader takes for a blank or a line end), a "=" (it
    // would end the name), a start that makes the line a comment or a section,
    // or the name of another site in any letter case.
    std::string WhyNotAName(std::string_view name, int except = -1) const;
    // Why an address cannot be a site's, or empty when it can: empty, a control
    // character, more than the 255 bytes the plug-in keeps of it.
    static std::string WhyNotAnAddress(std::string_view address);

    // The edits; each assumes the checks above were made. A new site and a
    // renamed one take no stamp of an earlier site of their name: stamps under
    // the name (left by a site removed by hand) are removed.
    void Add(std::string_view name, std::string_view address);
    // Removes the site's line and its stamps.
    void Remove(int site);
    // Gives the site a new name, keeping its address, its place and its stamps.
    void Rename(int site, std::string_view newName);
    // Gives the site a new address, keeping its name, its place and the blanks
    // around its "="; its stamps go (they are of the old address).
    void SetAddress(int site, std::string_view address);

    // Removes the site's download stamps: in disk-copy mode the plug-in
    // downloads its feed at its next run.
    void ForgetDownload(int site);

    // The text with the edits made, in the file's text.
    std::string Text() const;

private:
    // Where a line is: its bytes with its line end, and its key, as offsets
    // into the text; or, for a line added by Add, its index in added_.
    struct Entry {
        bool added = false;
        std::size_t at = 0;  // added: the index in added_
        std::size_t lineBegin = 0, lineEnd = 0, keyBegin = 0, keyEnd = 0;
    };
    struct Stamp {
        Entry entry;
        bool gone = false;
        std::string key;  // a new key; empty: the key the text has
    };
    // What became of a line of the text.
    struct Edit {
        Entry entry;
        bool gone = false;
        bool rekeyed = false;
        std::string key;  // rekeyed: the new key
        bool readdressed = false;
        std::string address;  // readdressed: the new value, in the file's text
    };
    struct AddedLine {
        std::string bytes;  // with its line end; the key at its start
        std::size_t keyLength = 0;
        bool gone = false;
    };

    void Remove(const Entry& entry);
    void Rekey(Entry& entry, std::string_view key);
    // The stamps under a name (folded, in the file's text), taken out of the
    // lookup; Rename puts them back under the new name.
    std::vector<std::size_t> TakeStamps(const std::string& folded);
    void RemoveStamps(std::string_view name);
    // Whether the lookups are made (now, when not made yet): after a few
    // questions, so that a command with one or two looks through the list.
    bool Indexed() const;
    void Reindex();
    std::string In(std::string_view text) const;
    std::string Out(std::string_view text) const;

    TextConversion conversion_;
    std::string text_;
    std::map<std::size_t, Edit> edits_;  // by the line's offset
    std::vector<AddedLine> added_;
    std::size_t addAt_ = std::string::npos;  // where added lines go: after the last line of "Sites"
    std::string lineEnd_;
    std::vector<Site> sites_;
    std::vector<Entry> entries_;  // of each site
    // Every line of the stamps and stamp addresses, in the first section of each.
    std::vector<Stamp> stamps_;
    mutable int questions_ = 0;
    mutable bool indexed_ = false;
    mutable std::unordered_map<std::string, int> byName_;  // SiteMatchKey -> first site
    mutable std::unordered_multimap<std::size_t, int> addresses_;  // the hash of a site's address -> site
    mutable std::unordered_multimap<std::string, std::size_t> stampsByName_;  // folded name -> in stamps_
};

// A name as the plug-in compares it: blank-trimmed, in its upper-case mapping.
std::string SiteMatchKey(std::string_view name);

}  // namespace newsmeter
