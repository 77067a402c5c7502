/*
 * Sorts control-table rows into kinds by window class and style bits, and finds a row's radio
 * group from table order and the WS_GROUP bit alone.
 */
#include "platform/dialogs.h"

namespace vardel::platform {
namespace {

bool IsClass(const ControlDefinition& control, const char* name) {
    // Window class names match without regard to case, as Windows matches them.
    const char* a = control.windowClass;
    // A row without a class name matches no class.
    if (!a) return false;
    for (; *a && *name; ++a, ++name) {
        const char x = (*a >= 'a' && *a <= 'z') ? static_cast<char>(*a - 32) : *a;
        const char y = (*name >= 'a' && *name <= 'z') ? static_cast<char>(*name - 32) : *name;
        if (x != y) return false;
    }
    // Equal only if both names end together, so "EDITX" does not match "EDIT".
    return *a == *name;
}

}  // namespace

ControlKind KindOf(const ControlDefinition& control) {
    if (IsClass(control, "STATIC"))
        return (control.style & style::kSsTypeMask) == style::kSsEtchedFrame ? ControlKind::EtchedFrame
                                                                             : ControlKind::Label;
    if (IsClass(control, "EDIT")) return ControlKind::Edit;
    if (IsClass(control, "COMBOBOX")) return ControlKind::DropDownList;
    if (IsClass(control, "BUTTON")) {
        // Only the low four type bits count: a style of 0x50010003 masks to 3, an auto check box.
        switch (control.style & style::kBsTypeMask) {
            case style::kBsPushButton: return ControlKind::PushButton;
            case style::kBsAutoCheckBox: return ControlKind::CheckBox;
            case style::kBsAutoRadioButton: return ControlKind::RadioButton;
            case style::kBsGroupBox: return ControlKind::GroupBox;
            default: return ControlKind::Other;
        }
    }
    return ControlKind::Other;
}

IndexRange GroupOf(std::span<const ControlDefinition> controls, std::size_t index) {
    if (controls.empty()) return {0, 0};
    // An index past the end is clamped to the last row; an empty table gives {0, 0}, which names
    // no row.
    if (index >= controls.size()) index = controls.size() - 1;
    std::size_t first = index;
    while (first > 0 && !(controls[first].style & style::kGroup)) --first;
    std::size_t last = index;
    while (last + 1 < controls.size() && !(controls[last + 1].style & style::kGroup)) ++last;
    return {first, last};
}

}  // namespace vardel::platform
