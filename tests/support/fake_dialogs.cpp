/*
 * Builds an in-memory copy of a dialog's controls from its definition table and plays both sides
 * of it. The handler reads and changes control state through the DialogView calls, while the test
 * acts as the user through Type, Click and Pick. Each of those changes the state first and then
 * forwards the matching notification to the handler through Command. RunModal makes one view per
 * dialog, lets the handler initialise it, runs the test's user script, closes a dialog still open
 * with result 0, and keeps a copy of every control. Once End has run, user actions and commands no
 * longer reach the handler.
 */
#include "support/fake_dialogs.h"

#include <gtest/gtest.h>

namespace vardel::testing {

using platform::ControlKind;

// Controls keep the table's order in both controls_ and definitions_, so one index names the same
// control in each, which Click relies on when it asks GroupOf for a radio group.
FakeDialogView::FakeDialogView(const platform::DialogDefinition& dialog, platform::DialogHandler& handler)
    : handler_(handler) {
    for (const platform::ControlDefinition& definition : dialog.controls) {
        Control c;
        c.definition = definition;
        c.kind = platform::KindOf(definition);
        // A null caption starts the control with empty text.
        c.text = definition.caption ? definition.caption : "";
        c.enabled = !(definition.style & platform::style::kDisabled);
        // A list's caption is no item, and shows nowhere.
        if (c.kind == ControlKind::DropDownList) c.text.clear();
        controls_.push_back(c);
        definitions_.push_back(definition);
    }
}

FakeDialogView::Control* FakeDialogView::Find(int id) {
    for (Control& c : controls_)
        if (c.definition.id == id) return &c;
    return nullptr;
}

// An unknown id records a non-fatal test failure and returns a shared default control, so the test
// goes on and reports every missing id.
const FakeDialogView::Control& FakeDialogView::operator[](int id) const {
    for (const Control& c : controls_)
        if (c.definition.id == id) return c;
    ADD_FAILURE() << "the dialog has no control " << id;
    static const Control none{};
    return none;
}

std::vector<int> FakeDialogView::EnabledIds(bool enabled) const {
    std::vector<int> ids;
    for (const Control& c : controls_)
        if (c.enabled == enabled) ids.push_back(c.definition.id);
    return ids;
}

std::string FakeDialogView::Text(int id) {
    const Control* c = Find(id);
    return c ? c->text : std::string();
}

void FakeDialogView::SetText(int id, std::string_view text) {
    if (Control* c = Find(id)) c->text = text;
}

bool FakeDialogView::IsChecked(int id) {
    const Control* c = Find(id);
    return c && c->checked;
}

void FakeDialogView::SetChecked(int id, bool checked) {
    if (Control* c = Find(id)) c->checked = checked;
}

void FakeDialogView::CheckRadio(int first, int last, int check) {
    for (Control& c : controls_)
        if (c.definition.id >= first && c.definition.id <= last) c.checked = c.definition.id == check;
}

void FakeDialogView::Enable(int id, bool enabled) {
    if (Control* c = Find(id)) c->enabled = enabled;
}

void FakeDialogView::AddItem(int id, std::string_view text) {
    if (Control* c = Find(id)) c->items.emplace_back(text);
}

void FakeDialogView::Select(int id, int index) {
    Control* c = Find(id);
    if (!c) return;
    // An index outside the items, such as 3 with three items, clears the selection to -1 instead
    // of failing.
    c->selected = index >= 0 && static_cast<std::size_t>(index) < c->items.size() ? index : -1;
}

int FakeDialogView::Selected(int id) {
    const Control* c = Find(id);
    return c ? c->selected : -1;
}

std::string FakeDialogView::ItemText(int id, int index) {
    const Control* c = Find(id);
    if (!c || index < 0 || static_cast<std::size_t>(index) >= c->items.size()) return {};
    return c->items[static_cast<std::size_t>(index)];
}

void FakeDialogView::UseExtendedKeys(int id) {
    if (Control* c = Find(id)) c->extendedKeys = true;
}

void FakeDialogView::End(int result) {
    // Only the first End counts, so a Close after the handler already ended the dialog keeps the
    // handler's result.
    if (ended_) return;
    ended_ = true;
    result_ = result;
}

void FakeDialogView::Command(int id, int code) {
    if (!ended_) handler_.OnCommand(*this, id, code);
}

void FakeDialogView::Type(int id, std::string_view text) {
    Control* c = Find(id);
    // On failure the assertion records a fatal failure and returns from Type only, so no
    // notification is sent.
    ASSERT_TRUE(c && c->kind == ControlKind::Edit) << "no edit box " << id;
    if (!c->enabled || ended_) return;
    c->text = text;
    Command(id, platform::kEditChange);
}

void FakeDialogView::Click(int id) {
    Control* c = Find(id);
    ASSERT_TRUE(c) << "no control " << id;
    if (!c->enabled || ended_) return;
    if (c->kind == ControlKind::RadioButton) {
        // The pointer difference is the control's index, valid in definitions_ too. Within the
        // group only radio buttons change, and only the clicked one ends up checked.
        const auto group = platform::GroupOf(definitions_, static_cast<std::size_t>(c - controls_.data()));
        for (std::size_t i = group.first; i <= group.last; ++i)
            if (controls_[i].kind == ControlKind::RadioButton) controls_[i].checked = &controls_[i] == c;
    } else if (c->kind == ControlKind::CheckBox) {
        c->checked = !c->checked;
    }
    // Plain push buttons also send the notification, with no state change.
    Command(id, platform::kButtonClicked);
}

void FakeDialogView::Pick(int id, int index) {
    Control* c = Find(id);
    ASSERT_TRUE(c && c->kind == ControlKind::DropDownList) << "no list " << id;
    if (!c->enabled || ended_) return;
    // An out-of-range index still notifies the handler, with the selection cleared to -1.
    Select(id, index);
    Command(id, platform::kListSelChange);
}

int FakeDialogService::RunModal(platform::HostWindowHandle owner, const platform::DialogDefinition& dialog,
                                platform::DialogHandler& handler) {
    // An unavailable service counts and records nothing.
    if (!available) return platform::kDialogNotShown;
    ++opened;
    lastOwner = owner;
    lastCaption = dialog.caption;
    FakeDialogView view(dialog, handler);
    handler.OnInitDialog(view);
    if (user && !view.Ended()) user(view);
    leftOpen = !view.Ended();
    // Close ends the dialog with 0 without asking the handler.
    if (leftOpen) view.Close();
    lastControls.clear();
    // Each id is looked up through operator[], so two controls sharing an id both store the first
    // one's state.
    for (const platform::ControlDefinition& definition : dialog.controls) lastControls[definition.id] = view[definition.id];
    return view.Result();
}

}  // namespace vardel::testing
