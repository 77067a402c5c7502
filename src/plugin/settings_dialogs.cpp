#include "plugin/settings_dialogs.h"

#include "config/news_settings_dialog.h"
#include "config/options_dialog.h"
#include "platform/services.h"
#include "plugin/instances.h"
#include "vardel/host_window.h"

namespace vardel::plugin {
namespace {

// The dialog-closed message: which dialog (an instance, or 0 for the options)
// and whether its settings were taken (1), it was closed without (0) or could
// not be shown (-1).
void ReportDialogClosed(std::int32_t instance, bool shown, bool confirmed) {
    platform::HostLink& host = *platform::Services().host;
    if (!host.TakesDialogReports()) return;
    host.SendToHost(Globals().HostWindow, VARDEL_MSG_DIALOG_CLOSED, static_cast<std::uintptr_t>(instance),
                    !shown ? -1 : confirmed ? 1 : 0);
}

}  // namespace

void ConfigureInstance(std::int32_t instance) {
    if (!IsOpenInstance(instance)) return;
    bool shown = false;
    const int result = config::ShowNewsSettings(Globals().HostWindow, instance, &shown);
    const bool confirmed = result == config::kNewsSettingsConfirmed;
    if (confirmed && IsOpenInstance(instance)) StateOf(instance).HoldUntil = 0;
    ReportDialogClosed(instance, shown, confirmed);
}

void ConfigurePlugin() {
    bool confirmed = false, shown = false;
    config::ShowPluginOptions(Globals().HostWindow, &confirmed, &shown);
    ReportDialogClosed(0, shown, confirmed);
}

}  // namespace vardel::plugin
