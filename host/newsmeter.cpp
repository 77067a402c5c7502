// newsmeter: a command-line host for the Vardel2 news plug-in, for terminals,
// scripts and status bars. It loads the plug-in by path, opens one meter per
// section of its host profile and shows the texts GetNews returns, once or
// whenever they change. It drives the plug-in through its exports only, and
// shares with it the libraries of src/ that read and write what both use: the
// text and code page rules, the INI reader, the replacing of files, web
// addresses and, on Linux, the HTTP client with its cache, with which --watch
// fetches ahead of the plug-in (host/CMakeLists.txt).
//
// Each command is a unit of commands/ and a row of the table below; without a
// command's name, newsmeter shows the meters (commands/show_command).
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "host/commands/check_command.h"
#include "host/commands/configure_command.h"
#include "host/commands/fetches_command.h"
#include "host/commands/open_command.h"
#include "host/commands/read_command.h"
#include "host/commands/show_command.h"
#include "host/commands/step_command.h"
#include "host/plugin/text_codec.h"
#include "text/code_page.h"
#if !defined(_WIN32)
#include "host/commands/add_command.h"
#include "host/commands/meters_command.h"
#include "host/commands/sites_command.h"
#include "platform/linux/locale_code_page.h"
#endif
#include "host/messages.h"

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
    {"read", RunReadCommand},
    {"unread", RunReadCommand},
    {"fetches", RunFetchesCommand},
    {"configure", RunConfigureCommand},
    {"options", RunConfigureCommand},
    {"check", RunCheckCommand},
#if !defined(_WIN32)
    {"add", RunAddCommand},
    {"sites", RunSitesCommand},
    {"meters", RunMetersCommand},
#endif
};

const Command* FindCommand(const char* name) {
    for (const Command& command : kCommands)
        if (std::strcmp(name, command.name) == 0) return &command;
    return nullptr;
}

// The C and POSIX locales name no character set of their own (they are what a
// service manager, cron or env -i leave): newsmeter takes them as UTF-8, as
// the other programs of a UTF-8 system do, so that no title loses a letter.
// Any other locale keeps its own character set.
void TakeCLocaleAsUtf8() {
#if !defined(_WIN32)
    if (!vardel::platform::linux_layer::IsAsciiCodeSet(vardel::platform::linux_layer::LocaleCodeSet())) return;
    for (const char* utf8 : {"C.UTF-8", "C.utf8", "en_US.UTF-8"})
        if (std::setlocale(LC_CTYPE, utf8)) return;
#endif
}

// The plug-in's message boxes are lines on standard error on Linux ("Vardel2:
// f2--> Nr: ..."): where newsmeter runs meters it says the same in its own
// words (a failed fetch, a feed copy that cannot be read), so they are kept off
// unless --verbose asks for them. The forms of configure and options are the
// plug-in's own, and so is what it says of them (a form module that is missing).
void QuietPluginMessages(int argc, char** argv) {
#if !defined(_WIN32)
    if (argc > 1 && (std::strcmp(argv[1], "configure") == 0 || std::strcmp(argv[1], "options") == 0)) return;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--verbose") == 0) return;
    setenv("VARDEL_MESSAGES", "off", 1);
#else
    (void)argc;
    (void)argv;
#endif
}

// "newsmeter FOLDER sites list": a command's name after the first argument,
// where the show command would take it for a second folder. Status 2 with the
// order, or -1 to go on.
int RefuseCommandAfterFolder(int argc, char** argv) {
    if (argc < 3 || argv[1][0] == '-') return -1;
    const Command* command = FindCommand(argv[2]);
    if (!command) return -1;
    std::string order = std::string("newsmeter ") + command->name;
    for (int i = 3; i < argc; ++i) order += std::string(" ") + argv[i];
    return Fail(kExitUsage, "the command goes first, the folder last: " + order + " " + argv[1]);
}

// newsmeter's threads (the plug-in's, the fetches', the notifier's) allocate
// little and seldom at once: they share the one heap, which keeps a long watch's
// memory in one place and spares each thread's first allocation a heap of its
// own (a 64 MiB reservation, then a system call for every page it grows by).
void ShareOneHeap() {
#if defined(__GLIBC__)
    mallopt(M_ARENA_MAX, 1);
#endif
}

}  // namespace
}  // namespace newsmeter

int main(int argc, char** argv) {
    using namespace newsmeter;
    ShareOneHeap();
    // The plug-in takes its code page from the locale's character set, and
    // system messages (strerror) follow the user's language. Nothing else here
    // depends on a locale: numbers and times keep their C forms, and loading the
    // other categories would cost every one-shot run a dozen file lookups.
#if defined(_WIN32)
    std::setlocale(LC_ALL, "");
    std::setlocale(LC_NUMERIC, "C");
#else
    std::setlocale(LC_CTYPE, "");
    std::setlocale(LC_MESSAGES, "");
#endif
    TakeCLocaleAsUtf8();
    QuietPluginMessages(argc, argv);
    // newsmeter compares and cuts the plug-in's texts by the rules of the
    // plug-in's code page, as the plug-in does (site names match in its
    // upper-case mapping, which in UTF-8 leaves every byte above 7F alone).
    vardel::text::UseAnsiCodePage(TextCodec::OfLocale().PluginCodePage());
    if (argc > 1)
        if (const Command* command = FindCommand(argv[1])) return command->run(argc, argv);
    if (const int status = RefuseCommandAfterFolder(argc, argv); status >= 0) return status;
    return RunShowCommand(argc, argv);
}
