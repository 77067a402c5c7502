// newsmeter: a command-line host for the Vardel2 news plug-in, for terminals,
// scripts and status bars. It loads the plug-in by path, opens one meter per
// section of its host profile and shows the texts GetNews returns, once or
// whenever they change. It uses the plug-in's exports only.
//
// Each command is a unit of commands/ and a row of the table below; without a
// command's name, newsmeter shows the meters (commands/show_command).
#include <clocale>
#include <cstring>

#include "host/commands/check_command.h"
#include "host/commands/configure_command.h"
#include "host/commands/fetches_command.h"
#include "host/commands/open_command.h"
#include "host/commands/show_command.h"
#include "host/commands/step_command.h"
#include "host/plugin/text_codec.h"
#include "text/code_page.h"
#if !defined(_WIN32)
#include "host/commands/meters_command.h"
#include "host/commands/sites_command.h"
#endif

namespace newsmeter {
namespace {

// The commands besides showing the meters, by their first argument.
struct Command {
    const char* name;
    int (*run)(int argc, char** argv);
};

const Command kCommands[] = {
    {"open", RunOpenCommand},
    {"next", RunStepCommand},
    {"previous", RunStepCommand},
    {"fetches", RunFetchesCommand},
    {"configure", RunConfigureCommand},
    {"options", RunConfigureCommand},
    {"check", RunCheckCommand},
#if !defined(_WIN32)
    {"sites", RunSitesCommand},
    {"meters", RunMetersCommand},
#endif
};

}  // namespace
}  // namespace newsmeter

int main(int argc, char** argv) {
    using namespace newsmeter;
    // The plug-in takes its code page from the locale's character set; numbers
    // are read and written the same way in every locale.
    std::setlocale(LC_ALL, "");
    std::setlocale(LC_NUMERIC, "C");
    // newsmeter compares and cuts the plug-in's texts by the rules of the
    // plug-in's code page, as the plug-in does (site names match in its
    // upper-case mapping, which in UTF-8 leaves every byte above 7F alone).
    vardel::text::UseAnsiCodePage(TextCodec::OfLocale().PluginCodePage());
    if (argc > 1)
        for (const Command& command : kCommands)
            if (std::strcmp(argv[1], command.name) == 0) return command.run(argc, argv);
    return RunShowCommand(argc, argv);
}
