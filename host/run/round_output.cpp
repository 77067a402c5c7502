#include "host/run/round_output.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "host/bars/bar_format.h"
#include "host/meters/meter_items.h"
#include "host/meters/meter_text.h"
#include "host/state/fetch_status.h"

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
    }
    return shown;
}

}  // namespace

std::int64_t MillisecondsNow() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool NeedsItems(const ShowOptions& options) { return options.rotateSeconds > 0 || options.format != &PlainFormat(); }

ShownMeter ShowMeter(const Meter& meter, const FetchStatus& fetches, const ShowOptions& options,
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
    const MeterTrouble trouble = TroubleOf(meter, fetches);
    shown.state = StateOf(trouble, HasText(shown.text));
    shown.trouble = trouble.reason;
    return shown;
}

Round ShowRound(const std::vector<Meter>& meters, const FetchStatus& fetches, const ShowOptions& options,
                const std::map<std::string, ItemAnchor>& anchors, std::int64_t nowMs) {
    const FormatContext context{options, BarOptionsFor(options), meters.size() > 1};
    const BarFormat& format = *options.format;
    const auto show = options.persistent && format.showPersistent ? format.showPersistent : format.show;
    Round round;
    bool turning = false;
    for (const Meter& meter : meters) {
        const auto anchor = anchors.find(MeterKey(meter.name));
        const ItemAnchor itemAnchor = anchor == anchors.end() ? ItemAnchor{} : anchor->second;
        const ShownMeter shown = ShowMeter(meter, fetches, options, itemAnchor, nowMs);
        const FormatOutput out = show(shown, context);
        round.text += out.lines;
        round.status = std::max(round.status, out.status);
        round.shown.push_back(WhatWasShown(shown, options, nowMs));
        if (!shown.onScreen) continue;
        const double toNext = SecondsToNextItem(options.rotateSeconds, nowMs, itemAnchor.ms);
        round.secondsToNextTurn = turning ? std::min(round.secondsToNextTurn, toNext) : toNext;
        turning = true;
    }
    // A meter without items yet may have some at the clock's next turn.
    if (!turning && options.rotateSeconds > 0) round.secondsToNextTurn = SecondsToNextItem(options.rotateSeconds, nowMs);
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
    Round round;
    for (const std::string& name : meters.empty() ? std::vector<std::string>{"newsmeter"} : meters) {
        shown.name = name;
        const FormatOutput out = show(shown, context);
        round.text += out.lines;
        round.status = std::max(round.status, out.status);
    }
    return round;
}

void TellFailures(const std::vector<Meter>& meters, FetchStatus& fetches, const ShowOptions& options) {
    std::vector<std::string> sites;
    for (const Meter& meter : meters) sites.insert(sites.end(), meter.sites.begin(), meter.sites.end());
    const std::vector<std::string> lines = fetches.UntoldFailures(sites);
    if (options.format->quiet) return;
    for (const std::string& line : lines) std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

}  // namespace newsmeter
