// A meter's keys in the host profile as the plug-in reads them, for what
// newsmeter does with a meter's items itself: its kind and layout (how one item
// shows), its item name (a site of the other kind of feed), its site, interval
// and line range (applied after newsmeter's own selection).
#pragma once

#include <string>

#include "host/files/host_profile.h"

namespace newsmeter {

// The plug-in's kinds and layouts.
inline constexpr int kNewsKind = 1003;
inline constexpr int kFreestyleKind = 1004;
inline constexpr int kStyleDefault = 0;
inline constexpr int kStyleTicker = 1011;
inline constexpr int kStyleList = 1012;
// The plug-in reads values with a buffer of this size.
inline constexpr std::size_t kValueBuffer = 1000;

struct MeterKeys {
    int siteType = kNewsKind;
    int style = kStyleDefault;
    std::string siteName, keyNode, templateText, start, end, refresh;

    MeterKeys(const ProfileIndex& profile, const std::string& meter);

    // The key node's element part, without the attribute list; empty when the
    // meter shows no items of a feed.
    std::string ItemName() const;
    // The template that shows one item as the meter does (a Ticker without its
    // " * "); empty when there is none.
    std::string ItemTemplate() const;
    // A Ticker: its items in one line, each followed by " * ".
    bool Ticker() const { return siteType == kNewsKind && style == kStyleTicker; }
    // Whether the line range is numbered (not a search selection).
    bool NumberedLines() const;
    // The numbered line range as the plug-in reads it: from start to end (an
    // end below the start is the start), 16-bit numbers.
    int FirstLine() const;
    int LastLine() const;
};

}  // namespace newsmeter
