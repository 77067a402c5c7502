// The output formats of a run, one unit each (plain_format.cpp, waybar_format.cpp,
// ...), found by name in the table of bar_formats.cpp. A format gets one meter
// as a round shows it and gives the meter's lines and the exit status a one-shot
// run ends with for it; a round prints the meters' lines one after the other and
// ends with the highest status.
//
// A new format is a unit that defines its BarFormat and a row in the table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/bars/bar_text.h"
#include "host/meters/meter_state.h"

namespace newsmeter {

struct ShowOptions;

// A meter as a round shows it. Its texts are the plug-in's (its code page, with
// the host codes "%b" and "%l" in them).
struct ShownMeter {
    std::string name;
    // What is on screen: the meter's whole text, or the item whose turn it is;
    // empty when the meter has no news (a template's own text, such as a
    // Ticker's " * " without items, is none).
    std::string text;
    // The meter's items, when they are known (the instance of its items runs);
    // each item's text as the meter shows it.
    std::optional<std::vector<std::string>> items;
    // The item on screen (an index into items), or none: the whole meter.
    std::optional<std::size_t> onScreen;
    MeterState state = MeterState::Ok;
    std::string trouble;  // what is wrong (MeterTrouble's reason), or empty
    // How many of its items are not read, for a meter that shows only unread
    // ones (Unread=1); none for the others.
    std::optional<std::size_t> unread;
    // With --scroll, the marquee's window on the meter's items (UTF-8, exactly
    // the window's columns wide): what the bar formats show as its one line.
    std::optional<std::string> window;
    // Milliseconds until the marquee moves on; -1: it stays.
    std::int64_t msToNextStep = -1;
};

// What a format gives for one meter.
struct FormatOutput {
    std::string lines;  // each ends with a line break
    int status = 0;     // of a one-shot run
};

// What every format is given besides the meter.
struct FormatContext {
    const ShowOptions& options;
    BarOptions bar;              // the bar formats' settings, made of the options
    bool severalMeters = false;  // the round shows more than one meter
};

// A format whose output is one stream (the i3bar protocol): what goes before
// its first round, around each round and between its meters, after each round
// of --watch, and after the round of a one-shot run.
struct OutputFrame {
    const char* start;
    const char* roundStart;
    const char* betweenMeters;
    const char* roundEnd;
    const char* afterWatchRound;
    const char* end;
};

struct BarFormat {
    const char* name;  // as --format names it
    FormatOutput (*show)(const ShownMeter& meter, const FormatContext& context);
    // For a bar that keeps newsmeter running (--watch) when that bar reads
    // another format; null: show.
    FormatOutput (*showPersistent)(const ShownMeter& meter, const FormatContext& context) = nullptr;
    // Standard error is shown by the bar in place of the news: nothing is said
    // there once the run shows meters.
    bool quiet = false;
    // The plain text of a terminal: --watch draws it anew in place.
    bool terminalText = false;
    // The stream around the meters' outputs; null: they follow each other.
    const OutputFrame* frame = nullptr;
    // The bar writes its click events to standard input (i3bar's protocol,
    // i3blocks' persistent block): --watch reads them (bar_clicks.h).
    bool clicksOnInput = false;
    // The UTF-8 text with what the format replaces before it is shown (a
    // look-alike for a character the bar would read, nothing for one it draws
    // as a box), of the width the bar shows; null: as it is. The marquee cuts
    // its window from this text, so that the bar shows it exactly as wide.
    std::string (*shownText)(std::string_view text) = nullptr;
};

// The format of that name; null when there is none.
const BarFormat* FindFormat(std::string_view name);
// The default, plain.
const BarFormat& PlainFormat();
// The formats' names, "plain, waybar, ... or conky".
std::string FormatNames();

// The meter's lines for a bar, in UTF-8: split at "%b", "%l" made the
// separator; none when it has no news; the marquee's window when it has one.
std::vector<std::string> BarLines(const ShownMeter& meter, const FormatContext& context);
// The same with the unread count before the first line ("(3) "), for a meter
// that shows only unread items and has some: the count's field in the formats
// of one line (waybar gives it in its alt instead).
std::vector<std::string> CountedBarLines(const ShownMeter& meter, const FormatContext& context);
// "(3) " for a meter with 3 unread items; "" when none or not counted.
std::string UnreadField(const ShownMeter& meter);
// The block of the i3bar protocol for the meter (a JSON object): its full and
// short text, its colour when stale or in error, urgent for an error; named
// "newsmeter" with the meter as instance when named (i3blocks names the blocks
// of its own).
std::string I3barBlock(const ShownMeter& meter, const FormatContext& context, bool named);

// The meter's items for a tooltip, one line each (its lines joined by the bar's
// lineJoin); its lines when the items are not known.
std::vector<std::string> ItemLines(const ShownMeter& meter, const FormatContext& context);

}  // namespace newsmeter
