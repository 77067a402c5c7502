// Looking at a site's feed through the plug-in itself: a probe instance with
// settings of its own, loaded from a scratch profile, shows what a meter of
// that kind would show. The probe fetches only what the plug-in would fetch for
// the site now anyway (a site fetched a moment ago is not due again).
#pragma once

#include <string>

#include "host/plugin/plugin_host.h"

namespace newsmeter {

struct ProbeSettings {
    std::string site;         // in the plug-in's code page
    std::string isDlf = "0";  // the disk-copy flag of the profile
    std::string refresh = "5";
};

// The text a meter of the given keys (lines "Key=value") would show.
std::string ProbeText(PluginLibrary& plugin, const HostWindow& window, const ProbeSettings& settings,
                      const std::string& keys);

// Whether the site's feed has Atom entries and no RSS items: a News meter shows
// nothing, a Freestyle meter on "entry" shows something.
bool HasAtomEntriesOnly(PluginLibrary& plugin, const HostWindow& window, const ProbeSettings& settings);

}  // namespace newsmeter
