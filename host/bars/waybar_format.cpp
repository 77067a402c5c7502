// waybar: one JSON object per meter and round, for a custom module with
// "return-type": "json": text, tooltip (every item, one per line, and what is
// wrong), class (ok, stale, error; with "unread" besides while a meter of unread
// items has some) and alt (the meter's name; the unread count of a meter of
// unread items). A one-shot run
// ends with 0 whatever the state: waybar hides a module whose command ends
// otherwise, and the class tells.
#include "host/bars/bar_format.h"

namespace newsmeter {
namespace {

FormatOutput ShowWaybar(const ShownMeter& meter, const FormatContext& context) {
    const BarOptions& bar = context.bar;
    const std::string text = OneLineText(meter.name, BarLines(meter, context), meter.state, bar);
    const std::string tooltip = TooltipText(ItemLines(meter, context), meter.trouble);
    // A meter of unread items: its count as alt, and the class unread besides
    // its state's while it has some.
    std::string classes = JsonString(StateName(meter.state));
    if (meter.unread && *meter.unread > 0) classes = "[" + classes + ",\"unread\"]";
    const std::string alt = meter.unread ? std::to_string(*meter.unread) : meter.name;
    return {"{\"text\":" + JsonString(ForMarkup(text, bar)) + ",\"tooltip\":" + JsonString(ForMarkup(tooltip, bar)) +
                ",\"class\":" + classes + ",\"alt\":" + JsonString(alt) + "}\n",
            0};
}

}  // namespace

extern const BarFormat kWaybarFormat{"waybar", ShowWaybar};

}  // namespace newsmeter
