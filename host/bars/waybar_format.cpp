// waybar: one JSON object per meter and round, for a custom module with
// "return-type": "json": text, tooltip (every item, one per line, and what is
// wrong), class (ok, stale, error) and alt (the meter's name). A one-shot run
// ends with 0 whatever the state: waybar hides a module whose command ends
// otherwise, and the class tells.
#include "host/bars/bar_format.h"

namespace newsmeter {
namespace {

FormatOutput ShowWaybar(const ShownMeter& meter, const FormatContext& context) {
    const BarOptions& bar = context.bar;
    const std::string text = OneLineText(meter.name, BarLines(meter, context), meter.state, bar);
    const std::string tooltip = TooltipText(ItemLines(meter, context), meter.trouble);
    return {"{\"text\":" + JsonString(ForMarkup(text, bar)) + ",\"tooltip\":" + JsonString(ForMarkup(tooltip, bar)) +
                ",\"class\":" + JsonString(StateName(meter.state)) + ",\"alt\":" + JsonString(meter.name) + "}\n",
            0};
}

}  // namespace

extern const BarFormat kWaybarFormat{"waybar", ShowWaybar};

}  // namespace newsmeter
