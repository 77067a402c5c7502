// The table of output formats, and what the bar formats take of a meter.
#include "host/bars/bar_format.h"

#include "host/bars/show_options.h"

namespace newsmeter {

// Each format's unit (host/bars/<name>_format.cpp) defines its BarFormat.
extern const BarFormat kPlainFormat;
extern const BarFormat kWaybarFormat;
extern const BarFormat kI3blocksFormat;
extern const BarFormat kI3barFormat;
extern const BarFormat kPolybarFormat;
extern const BarFormat kTmuxFormat;
extern const BarFormat kConkyFormat;
extern const BarFormat kLemonbarFormat;

namespace {

// The order here is the order in which FormatNames lists the formats and FindFormat searches them.
const BarFormat* const kFormats[] = {
    &kPlainFormat, &kWaybarFormat, &kI3blocksFormat, &kI3barFormat, &kPolybarFormat,
    &kTmuxFormat,  &kConkyFormat,  &kLemonbarFormat,
};

}  // namespace

// Compares the whole name exactly, letter case included; an unknown name gives null.
const BarFormat* FindFormat(std::string_view name) {
    for (const BarFormat* format : kFormats)
        if (name == format->name) return format;
    return nullptr;
}

const BarFormat& PlainFormat() { return kPlainFormat; }

std::string FormatNames() {
    std::string names;
    const std::size_t count = std::size(kFormats);
    for (std::size_t i = 0; i < count; ++i) {
        // Every name but the first gets a separator before it, " or " before the last: three names
        // a, b, c give "a, b or c", and a single format gives its name alone.
        if (i) names += i + 1 == count ? " or " : ", ";
        names += kFormats[i]->name;
    }
    return names;
}

std::vector<std::string> BarLines(const ShownMeter& meter, const FormatContext& context) {
    // The marquee's window, already UTF-8 and one line, replaces the meter's text entirely.
    if (meter.window) return {*meter.window};
    return MeterLines(context.options.display.codec.PluginToUtf8(meter.text), context.bar.separator);
}

std::string UnreadField(const ShownMeter& meter) {
    // No count and a count of zero both give an empty field, so a meter with nothing unread shows
    // no "(0) ".
    if (!meter.unread || *meter.unread == 0) return {};
    return "(" + std::to_string(*meter.unread) + ") ";
}

std::vector<std::string> CountedBarLines(const ShownMeter& meter, const FormatContext& context) {
    std::vector<std::string> lines = BarLines(meter, context);
    // The count goes on the first line only; a meter with no lines gets no count.
    if (!lines.empty()) lines.front().insert(0, UnreadField(meter));
    return lines;
}

std::vector<std::string> ItemLines(const ShownMeter& meter, const FormatContext& context) {
    // When the items are not known, the meter's whole text is split into lines instead.
    if (!meter.items) return MeterLines(context.options.display.codec.PluginToUtf8(meter.text), context.bar.separator);
    std::vector<std::string> lines;
    for (const std::string& item : *meter.items) {
        const std::string line = Joined(
            MeterLines(context.options.display.codec.PluginToUtf8(item), context.bar.separator), context.bar.lineJoin);
        // Each item is converted and split like a meter's text, then joined with lineJoin into one
        // line; an item with no text is left out.
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

}  // namespace newsmeter
