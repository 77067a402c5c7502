/*
 * Builds what one round prints. RoundOutput sends the plain format to PlainText and the bar
 * formats to BarOutput, which turns each meter into a BarMeter through ForBar and hands it to the
 * format's writer. ShownText decides what a meter shows: its whole text, or with --rotate the item
 * whose turn the clock gives. TellFailures and OnceStatus read the same FetchStatus, for standard
 * error and for a one-shot run's exit status.
 */
#include "host/bars/round_output.h"

#include <chrono>
#include <cstdio>
#include <utility>

#include "host/bars/bar_text.h"
#include "host/messages.h"
#include "host/meters/meter_items.h"
#include "host/meters/meter_text.h"
#include "host/state/fetch_status.h"

namespace newsmeter {

std::int64_t MillisecondsNow() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string ShownText(const Meter& meter, const ShowOptions& options, std::int64_t nowMs) {
    // Without --rotate, or for a meter without an items instance, the whole text, template
    // characters included.
    if (options.rotateSeconds <= 0 || !meter.itemsInstance) return meter.text;
    std::vector<std::string> items;
    for (std::string& item : SplitItems(meter.itemsText))
        if (HasText(item)) items.push_back(std::move(item));
    if (items.empty()) return {};
    // The turn is chosen among the kept items only, so an item without text never takes one.
    return items[ItemOnScreen(options.rotateSeconds, items.size(), nowMs)];
}

namespace {

std::string PlainText(const std::vector<Meter>& meters, const ShowOptions& options, std::int64_t nowMs) {
    const DisplayOptions& display = options.display;
    std::string out;
    for (const Meter& meter : meters) {
        if (meters.size() > 1) out += "[" + meter.name + "]\n";
        const std::string text = ShownText(meter, options, nowMs);
        // A meter without news shows as an empty line, never as a lone separator.
        std::string shown = display.raw || HasText(text) ? ForDisplay(text, display) : "";
        // A list ends with the code for a line break; the meter's own line ends anyway.
        const std::string& tail = display.lineBreak;
        // Example: with the line break "\n", a shown "a\nb\n\n" becomes "a\nb" before the single
        // "\n" below; raw output keeps every byte.
        if (!display.raw && !tail.empty())
            while (shown.size() >= tail.size() && shown.compare(shown.size() - tail.size(), tail.size(), tail) == 0)
                shown.resize(shown.size() - tail.size());
        // The cut counts columns when the output is UTF-8, else bytes.
        if (options.maxLength) shown = CutLines(shown, options.maxLength, display.codec.OutputIsUtf8());
        out += shown;
        out += '\n';
    }
    return out;
}

BarOptions BarOptionsFor(const ShowOptions& options) {
    BarOptions bar;
    bar.pango = options.pango;
    // The separator stays BarOptions' default unless --separator was given; lineJoin follows it
    // unless --break was given.
    if (options.separatorGiven) bar.separator = options.display.separator;
    bar.lineJoin = options.breakGiven ? options.display.lineBreak : bar.separator;
    bar.maxLength = options.maxLength;
    return bar;
}

BarMeter ForBar(const Meter& meter, const FetchStatus& fetches, const ShowOptions& options, const BarOptions& bar,
                std::int64_t nowMs) {
    const TextCodec& codec = options.display.codec;
    BarMeter shown;
    shown.name = meter.name;
    const std::string text = ShownText(meter, options, nowMs);
    // The plug-in's text becomes UTF-8 lines here. The state depends on whether any line remains,
    // so a meter showing only blanks counts as having nothing.
    shown.lines = MeterLines(codec.PluginToUtf8(text), bar.separator);
    // With --rotate, allLines keeps every line of the whole text beside the item now shown.
    if (options.rotateSeconds > 0) shown.allLines = MeterLines(codec.PluginToUtf8(meter.text), bar.separator);
    const MeterTrouble trouble = TroubleOf(meter, fetches);
    shown.state = StateOf(trouble, !shown.lines.empty());
    shown.trouble = trouble.reason;
    return shown;
}

// The bar format's output of one round.
std::string BarOutput(const std::vector<Meter>& meters, const FetchStatus& fetches, const ShowOptions& options,
                      std::int64_t nowMs) {
    const BarOptions bar = BarOptionsFor(options);
    std::string out;
    for (const Meter& meter : meters) {
        const BarMeter shown = ForBar(meter, fetches, options, bar, nowMs);
        switch (options.format) {
            case Format::Waybar: out += WaybarLine(shown, bar); break;
            case Format::I3blocks: out += options.persistent ? I3barLine(shown, bar) : I3blocksBlock(shown, bar); break;
            case Format::Polybar: out += PolybarLine(shown, bar); break;
            // PlainText writes the plain format; RoundOutput never sends it here.
            case Format::Plain: break;
        }
    }
    return out;
}

}  // namespace

std::string RoundOutput(const std::vector<Meter>& meters, const FetchStatus& fetches, const ShowOptions& options,
                        std::int64_t nowMs) {
    if (options.format == Format::Plain) return PlainText(meters, options, nowMs);
    return BarOutput(meters, fetches, options, nowMs);
}

void TellFailures(const std::vector<Meter>& meters, FetchStatus& fetches, const ShowOptions& options) {
    std::vector<std::string> sites;
    for (const Meter& meter : meters) sites.push_back(meter.site);
    // UntoldFailures is called before the polybar return, so fetches gets the call in every
    // format; only the printing is skipped.
    const std::vector<std::string> lines = fetches.UntoldFailures(sites);
    if (options.format == Format::Polybar) return;
    for (const std::string& line : lines) std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

int OnceStatus(const std::vector<Meter>& meters, const FetchStatus& fetches, const ShowOptions& options) {
    bool troubled = false, urgent = false;
    const std::int64_t nowMs = MillisecondsNow();
    for (const Meter& meter : meters) {
        const MeterTrouble trouble = TroubleOf(meter, fetches);
        if (!trouble.Any()) continue;
        troubled = true;
        // Whether a meter is in error is judged by what it shows now, so with --rotate it follows
        // the current item.
        if (StateOf(trouble, HasText(ShownText(meter, options, nowMs))) == MeterState::Error) urgent = true;
    }
    // Only a meter in error gives i3blocks kExitUrgent; polybar always gets kExitDone, and the
    // colour tells.
    if (options.format == Format::I3blocks) return urgent ? kExitUrgent : kExitDone;
    if (options.format == Format::Polybar) return kExitDone;
    return troubled ? kExitNoFeed : kExitDone;
}


}  // namespace newsmeter
