#include "host/run/round_output.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "host/bars/bar_format.h"
#include "host/bars/marquee.h"
#include "host/bars/text_width.h"
#include "host/meters/meter_items.h"
#include "host/meters/meter_text.h"
#include "host/state/fetch_status.h"
#include "text/unicode.h"

namespace newsmeter {
namespace {

BarOptions BarOptionsFor(const ShowOptions& options) {
    BarOptions bar;
    bar.pango = options.pango;
    if (options.separatorGiven) bar.separator = options.display.separator;
    bar.lineJoin = options.breakGiven ? options.display.lineBreak : bar.separator;
    bar.maxLength = options.maxLength;
    return bar;
}

ShownItem WhatWasShown(const ShownMeter& meter, const ShowOptions& options, std::int64_t nowMs) {
    ShownItem shown;
    shown.meter = meter.name;
    shown.atMs = nowMs;
    if (meter.items) shown.count = static_cast<std::int64_t>(meter.items->size());
    if (meter.onScreen) {
        shown.index = static_cast<std::int64_t>(*meter.onScreen);
        shown.text = ItemIdentity(options.display.codec.PluginToUtf8(meter.text));
        // Items that take turns by the clock: a record that notes turns so
        // (on a disk, or a --watch's) keeps their length instead of each turn.
        if (options.rotateSeconds > 0) shown.turnSeconds = options.rotateSeconds;
    }
    return shown;
}

// The marquee of --scroll on what the meter shows: its items one after the
// other (its whole text when they are not known), each on one line, as the
// format shows them. The window stays on them when they all fit in it; else it
// moves, and the item at its start is the one on screen.
void ShowScrolled(ShownMeter& shown, const ShowOptions& options, const ItemAnchor& anchor, std::int64_t nowMs) {
    const BarOptions bar = BarOptionsFor(options);
    const auto shownText = options.format->shownText;
    const auto oneLine = [&](std::string_view text) {
        const std::string line = vardel::text::WellFormedUtf8(
            Joined(MeterLines(options.display.codec.PluginToUtf8(text), bar.separator), bar.lineJoin));
        return shownText ? shownText(line) : line;
    };
    std::vector<std::size_t> indexes;  // of the items with a text, into shown.items
    std::vector<std::string> texts;
    if (shown.items) {
        for (std::size_t i = 0; i < shown.items->size(); ++i) {
            std::string text = oneLine((*shown.items)[i]);
            if (text.empty()) continue;
            indexes.push_back(i);
            texts.push_back(std::move(text));
        }
    } else if (std::string text = oneLine(shown.text); !text.empty()) {
        texts.push_back(std::move(text));
    }
    if (texts.empty()) return;
    // The separator with its blanks (a line's are trimmed), control characters as blanks.
    std::string separator = vardel::text::WellFormedUtf8(bar.separator);
    for (char& c : separator)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    if (shownText) separator = shownText(separator);
    const std::string whole = Joined(texts, separator);
    if (DisplayColumns(whole) <= options.scrollColumns) {
        shown.window = PaddedToColumns(whole, options.scrollColumns);
        return;
    }
    std::string loop;
    std::vector<std::size_t> widths;
    for (const std::string& text : texts) {
        loop += text + separator;
        widths.push_back(DisplayColumns(text + separator));
    }
    // A step's anchor names an item of the meter; the marquee counts those with a text.
    std::size_t anchorItem = 0;
    const auto anchored = static_cast<std::size_t>(std::max<std::int64_t>(anchor.item, 0));
    while (anchorItem + 1 < indexes.size() && indexes[anchorItem] < anchored)
        ++anchorItem;
    const MarqueePlace place = MarqueeAt(widths, nowMs, anchor.ms, static_cast<std::int64_t>(anchorItem));
    shown.window = MarqueeWindow(loop, place.column, options.scrollColumns);
    shown.msToNextStep = place.msToNextStep;
    if (!indexes.empty()) {
        shown.onScreen = indexes[place.item];
        shown.text = (*shown.items)[*shown.onScreen];
    }
}

}  // namespace

std::int64_t MillisecondsNow() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool NeedsItems(const ShowOptions& options) {
    return options.rotateSeconds > 0 || options.scrollColumns > 0 || options.format != &PlainFormat();
}

ShownMeter ShowMeter(const LiveMeter& meter, const FetchStatus& fetches, const ShowOptions& options,
                     const ItemAnchor& anchor, std::int64_t nowMs) {
    ShownMeter shown;
    shown.name = meter.name;
    std::optional<std::vector<MeterItem>> meterItems = ItemsOf(meter, nowMs / 1000, options.display.codec);
    shown.text = ShownTextOf(meter, meterItems);
    bool news = HasText(shown.text);
    if (meterItems) {
        std::vector<std::string> items;
        for (MeterItem& item : *meterItems) items.push_back(std::move(item.text));
        // A meter without items shows no news, whatever its template's own text.
        news = news && !items.empty();
        if (options.rotateSeconds > 0) {
            shown.text.clear();
            if (!items.empty()) {
                shown.onScreen = ItemOnScreen(options.rotateSeconds, items.size(), nowMs, anchor.ms, anchor.item);
                shown.text = items[*shown.onScreen];
            }
        }
        shown.items = std::move(items);
    }
    if (!news && !options.display.raw) shown.text.clear();
    shown.unread = UnreadCountOf(meter, nowMs / 1000, options.display.codec);
    // Every item read is no failure: the meter says so.
    if (shown.unread == std::size_t{0} && AllItemsRead(meter, nowMs / 1000, options.display.codec)) {
        shown.text = kNoUnreadNews;
        shown.onScreen.reset();
    }
    if (options.scrollColumns > 0) ShowScrolled(shown, options, anchor, nowMs);
    const MeterTrouble trouble = TroubleOf(meter, fetches);
    shown.state = StateOf(trouble, HasText(shown.text));
    shown.trouble = trouble.reason;
    return shown;
}

Round ShowRound(const std::vector<LiveMeter>& meters, const FetchStatus& fetches, const ShowOptions& options,
                const std::map<std::string, ItemAnchor>& anchors, std::int64_t nowMs) {
    const FormatContext context{options, BarOptionsFor(options), meters.size() > 1};
    const BarFormat& format = *options.format;
    const auto show = options.persistent && format.showPersistent ? format.showPersistent : format.show;
    const OutputFrame* frame = format.frame;
    Round round;
    if (frame) round.text = frame->roundStart;
    bool turning = false;
    for (const LiveMeter& meter : meters) {
        const auto anchor = anchors.find(MeterKey(meter.name));
        const ItemAnchor itemAnchor = anchor == anchors.end() ? ItemAnchor{} : anchor->second;
        const ShownMeter shown = ShowMeter(meter, fetches, options, itemAnchor, nowMs);
        const FormatOutput out = show(shown, context);
        if (frame && &meter != &meters.front()) round.text += frame->betweenMeters;
        round.text += out.lines;
        round.status = std::max(round.status, out.status);
        round.shown.push_back(WhatWasShown(shown, options, nowMs));
        if (shown.msToNextStep >= 0)
            round.msToNextStep =
                round.msToNextStep < 0 ? shown.msToNextStep : std::min(round.msToNextStep, shown.msToNextStep);
        if (!shown.onScreen || options.rotateSeconds <= 0) continue;
        const double toNext = SecondsToNextItem(options.rotateSeconds, nowMs, itemAnchor.ms);
        round.secondsToNextTurn = turning ? std::min(round.secondsToNextTurn, toNext) : toNext;
        turning = true;
    }
    // A meter without items yet may have some at the clock's next turn.
    if (!turning && options.rotateSeconds > 0) round.secondsToNextTurn = SecondsToNextItem(options.rotateSeconds, nowMs);
    if (frame) round.text += frame->roundEnd;
    return round;
}

Round SetupErrorRound(const std::vector<std::string>& meters, const std::string& reason, const ShowOptions& options) {
    const FormatContext context{options, BarOptionsFor(options), meters.size() > 1};
    const BarFormat& format = *options.format;
    const auto show = options.persistent && format.showPersistent ? format.showPersistent : format.show;
    ShownMeter shown;
    // The reason as a text of the plug-in's, which the formats take.
    shown.text = options.display.codec.ArgumentToPlugin(reason);
    shown.items.emplace();  // no items: the tooltip tells the reason once
    shown.state = MeterState::Error;
    shown.trouble = options.display.codec.PluginToUtf8(shown.text);
    const OutputFrame* frame = format.frame;
    Round round;
    if (frame) round.text = frame->roundStart;
    const std::vector<std::string> names = meters.empty() ? std::vector<std::string>{"newsmeter"} : meters;
    for (const std::string& name : names) {
        shown.name = name;
        const FormatOutput out = show(shown, context);
        if (frame && &name != &names.front()) round.text += frame->betweenMeters;
        round.text += out.lines;
        round.status = std::max(round.status, out.status);
    }
    if (frame) round.text += frame->roundEnd;
    return round;
}

std::string FrameStart(const ShowOptions& options) {
    return options.format->frame ? options.format->frame->start : "";
}

std::string FrameEnd(const ShowOptions& options) { return options.format->frame ? options.format->frame->end : ""; }

void TellFailures(const std::vector<LiveMeter>& meters, FetchStatus& fetches, const ShowOptions& options) {
    std::vector<std::string> sites;
    for (const LiveMeter& meter : meters) sites.insert(sites.end(), meter.sites.begin(), meter.sites.end());
    const std::vector<std::string> lines = fetches.UntoldFailures(sites);
    if (options.format->quiet) return;
    for (const std::string& line : lines) std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

}  // namespace newsmeter
