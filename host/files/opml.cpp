/*
 * Reads the feeds out of an OPML document and writes a list of feeds as OPML. Parsing uses
 * libxml2, which is opened with dlopen on first use; its functions are looked up once into a
 * static Libxml, and a missing library or symbol is kept as an error that ReadOpml returns instead
 * of parsing. ReadOpml parses without network access and refuses documents that declare entities
 * or whose root is not opml. It then walks every element recursively and collects the outlines
 * that carry an xmlUrl. WriteOpml builds the document as text and escapes every title, name and
 * address.
 */
#include "host/files/opml.h"

#include <dlfcn.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstring>

namespace newsmeter {
namespace {

// libxml2, opened when an OPML file is read. newsmeter does not link it: every
// library a program links is searched for each symbol of a library that the
// plug-in opens later, and libxml2 with its own libraries made the HTTP module's
// load about a tenth dearer in every run that fetches.
struct Libxml {
    decltype(&::xmlReadMemory) readMemory = nullptr;
    decltype(&::xmlGetLastError) lastError = nullptr;
    decltype(&::xmlDocGetRootElement) rootElement = nullptr;
    decltype(&::xmlFreeDoc) freeDoc = nullptr;
    decltype(&::xmlNodeGetContent) nodeContent = nullptr;
    // xmlFree is a variable that holds a function pointer, so dlsym gives its address and calls go
    // through (*free).
    xmlFreeFunc* free = nullptr;  // libxml2's variable xmlFree
    std::string error;

    bool Usable() const { return error.empty(); }
};

template <typename Function>
void Take(void* library, const char* name, Function& function, std::string& error) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    if (!function && error.empty()) error = std::string("libxml2 lacks ") + name;
}

const Libxml& OpenLibxml() {
    // A function-local static is initialized once, so dlopen runs at most once per run and a
    // failure is remembered for the rest of it.
    static const Libxml libxml = [] {
        Libxml opened;
        // RTLD_LOCAL keeps libxml2's symbols out of the lookup for libraries that are loaded
        // later.
        void* library = dlopen("libxml2.so.2", RTLD_LAZY | RTLD_LOCAL);
        if (!library) {
            const char* why = dlerror();
            opened.error = std::string("cannot open libxml2: ") + (why ? why : "unknown error");
            return opened;
        }
        Take(library, "xmlReadMemory", opened.readMemory, opened.error);
        Take(library, "xmlGetLastError", opened.lastError, opened.error);
        Take(library, "xmlDocGetRootElement", opened.rootElement, opened.error);
        Take(library, "xmlFreeDoc", opened.freeDoc, opened.error);
        Take(library, "xmlNodeGetContent", opened.nodeContent, opened.error);
        Take(library, "xmlFree", opened.free, opened.error);
        return opened;
    }();
    return libxml;
}

bool SameAsciiName(const xmlChar* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        // 32 is the distance from an ASCII capital to its small letter; bytes outside A to Z
        // compare unchanged.
        const auto lower = [](int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
        if (lower(*a) != lower(static_cast<unsigned char>(*b))) return false;
    }
    // Both strings must end together, so "outlines" does not match "outline".
    return *a == 0 && *b == 0;
}

// The attribute's value, its name in any letter case; empty when missing.
std::string Attribute(const xmlNode* node, const char* name) {
    for (const xmlAttr* a = node->properties; a; a = a->next) {
        if (!SameAsciiName(a->name, name)) continue;
        const Libxml& libxml = OpenLibxml();
        // The attribute is passed as a node so that xmlNodeGetContent returns its value as a fresh
        // copy, which libxml's own free releases.
        xmlChar* value = libxml.nodeContent(reinterpret_cast<const xmlNode*>(a));
        std::string text = value ? reinterpret_cast<const char*>(value) : "";
        if (value) (*libxml.free)(value);
        return text;
    }
    return {};
}

// Line breaks, tabs and runs of blanks become one blank; none at the ends.
std::string OneLine(const std::string& text) {
    std::string line;
    for (char c : text) {
        // Carriage returns and line feeds count as blanks, so a name split over lines in the file
        // comes out as one line.
        const bool blank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
        if (blank) {
            if (!line.empty() && line.back() != ' ') line += ' ';
        } else {
            line += c;
        }
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

// Walks the siblings in order and descends into the children of each node, so outlines nested in
// folders are found in document order; an outline that has an address is still searched for nested
// outlines.
void Collect(const xmlNode* node, std::vector<FeedOutline>& feeds) {
    for (const xmlNode* n = node; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        if (SameAsciiName(n->name, "outline")) {
            const std::string address = OneLine(Attribute(n, "xmlUrl"));
            if (!address.empty()) {
                std::string name = OneLine(Attribute(n, "text"));
                if (name.empty()) name = OneLine(Attribute(n, "title"));
                // With neither text nor title, the address is used as the name, so no collected
                // feed has an empty name.
                if (name.empty()) name = address;
                feeds.push_back({name, address});
            }
        }
        Collect(n->children, feeds);
    }
}

std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default:
                // Control characters other than tabs have no place in XML 1.0.
                if (static_cast<unsigned char>(c) < 0x20 && c != '\t') out += ' ';
                else out += c;
        }
    }
    return out;
}

}  // namespace

bool ReadOpml(const std::string& content, std::vector<FeedOutline>& feeds, std::string& error) {
    feeds.clear();
    const Libxml& libxml = OpenLibxml();
    if (!libxml.Usable()) {
        error = libxml.error;
        return false;
    }
    // XML_PARSE_NONET keeps the parser from fetching anything; with errors and warnings silenced,
    // the cause is read from lastError afterwards.
    xmlDoc* doc = libxml.readMemory(content.data(), static_cast<int>(content.size()), "opml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) {
        const xmlError* last = libxml.lastError();
        error = "not well-formed XML";
        if (last && last->message) {
            std::string reason = OneLine(last->message);
            error += ": " + reason + " (line " + std::to_string(last->line) + ")";
        }
        return false;
    }
    // Entities are refused before any value is read: a value's references to a
    // large entity would each expand to its whole text.
    const xmlDtd* declared = doc->intSubset;
    // The entity tables of the internal subset are non-null once any general or parameter entity
    // is declared there.
    if (declared && (declared->entities || declared->pentities)) {
        error = "declares entities (<!ENTITY ...>), which no feed reader writes; not read";
        libxml.freeDoc(doc);
        return false;
    }
    const xmlNode* root = libxml.rootElement(doc);
    // The root element's name is compared in any letter case, like the outline and attribute
    // names.
    if (!root || !SameAsciiName(root->name, "opml")) {
        error = "no OPML document (its root element is not <opml>)";
        libxml.freeDoc(doc);
        return false;
    }
    Collect(root->children, feeds);
    // The document is freed only after Collect, which has already copied every name and address
    // into strings.
    libxml.freeDoc(doc);
    return true;
}

std::string WriteOpml(const std::vector<FeedOutline>& feeds, const std::string& title) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<opml version=\"2.0\">\n  <head>\n    <title>" +
                      Escaped(title) + "</title>\n  </head>\n  <body>\n";
    for (const FeedOutline& feed : feeds) {
        // The name is escaped once and used for both text and title.
        const std::string name = Escaped(feed.name);
        out += "    <outline type=\"rss\" text=\"" + name + "\" title=\"" + name + "\" xmlUrl=\"" +
               Escaped(feed.address) + "\"/>\n";
    }
    out += "  </body>\n</opml>\n";
    return out;
}

}  // namespace newsmeter
