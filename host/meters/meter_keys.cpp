/*
 * Reads a meter's keys from the host profile once, in the constructor, with the plug-in's
 * fallbacks. The other methods derive from the stored text how one item shows and which numbered
 * lines the meter shows.
 */
#include "host/meters/meter_keys.h"

#include <algorithm>

#include "text/number.h"
#include "text/text.h"

namespace newsmeter {
namespace {

using vardel::text::Int16FromText;

}  // namespace

MeterKeys::MeterKeys(const ProfileIndex& profile, const std::string& meter) {
    const auto read = [&](const char* key, const char* fallback) {
        return profile.ReadString(meter, key, fallback, kValueBuffer);
    };
    // A meter without SiteType reads as kNewsKind (1003), and one without Style gets the default
    // layout.
    siteType = Int16FromText(read("SiteType", "1003"));
    style = Int16FromText(read("Style", "0"));
    // SiteName and the line keys are trimmed, while KeyNode and Template keep their text as
    // written.
    siteName = vardel::text::TrimBlanksTabsAndLineBreaks(read("SiteName", ""));
    keyNode = read("KeyNode", "item");
    templateText = read("Template", "<title>%l<link>");
    start = vardel::text::TrimBlanksTabsAndLineBreaks(read("StartZeile", "1"));
    end = vardel::text::TrimBlanksTabsAndLineBreaks(read("EndZeile", "1"));
    refresh = read("Refreshrate", "5");
}

std::string MeterKeys::ItemName() const {
    if (siteType == kNewsKind) return "item";
    // The part before the first ';', so "entry;href" gives "entry".
    if (siteType == kFreestyleKind) return keyNode.substr(0, keyNode.find(';'));
    return {};
}

std::string MeterKeys::ItemTemplate() const {
    if (siteType == kFreestyleKind) return templateText;
    if (siteType != kNewsKind) return {};
    switch (style) {
        case kStyleDefault: return "<title>%l<link>";
        case kStyleTicker: return "<title>";
        case kStyleList: return "<title>%b";
        default: return {};
    }
}

bool MeterKeys::NumberedLines() const { return vardel::text::LooksNumeric(start); }

int MeterKeys::FirstLine() const { return Int16FromText(start); }

int MeterKeys::LastLine() const { return std::max<int>(Int16FromText(end), FirstLine()); }

}  // namespace newsmeter
