#include "host/commands/opener.h"

#include <cstdlib>
#include <cstring>

#include "host/messages.h"

#if defined(_WIN32)
#include <windows.h>
#include <shellapi.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
extern char** environ;
#endif

namespace newsmeter {
namespace {

constexpr char kDefaultOpener[] = "xdg-open";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// Where the address goes into a word: "%s" is the address, "%%" a "%".
bool Substitute(const std::string& word, const std::string& address, std::string& out) {
    bool substituted = false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (word[i] == '%' && i + 1 < word.size() && (word[i + 1] == 's' || word[i + 1] == '%')) {
            substituted = substituted || word[i + 1] == 's';
            out += word[i + 1] == 's' ? address : "%";
            ++i;
        } else {
            out += word[i];
        }
    }
    return substituted;
}

#if defined(_WIN32)
// One argument of a command line as the C runtime splits it again: quoted when
// it holds blanks or quotes, backslashes doubled before a quote.
std::string QuotedArgument(const std::string& argument) {
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, '\\');
    return quoted + "\"";
}

// False when the program could not be started.
bool StartDetached(const std::vector<std::string>& arguments, std::string& error) {
    std::string line;
    for (const std::string& argument : arguments) line += (line.empty() ? "" : " ") + QuotedArgument(argument);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP,
                        nullptr, nullptr, &startup, &process)) {
        error = "error " + std::to_string(GetLastError());
        return false;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

int StartSystemOpener(const std::string& address) {
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteA(nullptr, "open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    return result > 32 ? kExitDone : Fail(kExitTrouble, "cannot open " + address);
}
#else
bool StartDetached(const std::vector<std::string>& arguments, std::string& error) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t streams;
    posix_spawn_file_actions_init(&streams);
    posix_spawn_file_actions_addopen(&streams, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&streams, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&streams, 1, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A session of its own: a bar that ends its block's process group, or the
    // terminal that hangs up, leaves the browser alone. Signals as a new program
    // expects them.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigfillset(&defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t child = 0;
    const int failed = posix_spawnp(&child, argv[0], &streams, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&streams);
    if (failed) error = std::strerror(failed);
    // Not waited for: newsmeter ends now, and the system takes the child over.
    return !failed;
}

int StartSystemOpener(const std::string& address) {
    std::string error;
    if (StartDetached({kDefaultOpener, address}, error)) return kExitDone;
    return Fail(kExitTrouble, std::string("cannot run ") + kDefaultOpener + ": " + error);
}
#endif

}  // namespace

bool CommandWords(std::string_view line, std::vector<std::string>& words, std::string& error) {
    words.clear();
    std::string word;
    bool inWord = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (IsBlank(c)) {
            if (inWord) words.push_back(std::move(word));
            word.clear();
            inWord = false;
            continue;
        }
        inWord = true;
        if (c == '\'') {
            const std::size_t end = line.find('\'', i + 1);
            if (end == std::string_view::npos) {
                error = "a ' is not closed";
                return false;
            }
            word += line.substr(i + 1, end - i - 1);
            i = end;
        } else if (c == '"') {
            for (++i; i < line.size() && line[i] != '"'; ++i) {
                if (line[i] == '\\' && i + 1 < line.size() && std::strchr("\\\"$`", line[i + 1])) ++i;
                word += line[i];
            }
            if (i >= line.size()) {
                error = "a \" is not closed";
                return false;
            }
        } else if (c == '\\' && i + 1 < line.size()) {
            word += line[++i];
        } else {
            word += c;
        }
    }
    if (inWord) words.push_back(std::move(word));
    return true;
}

std::vector<std::string> OpenerArguments(const std::vector<std::string>& words, const std::string& address) {
    std::vector<std::string> arguments;
    bool substituted = false;
    for (const std::string& word : words) {
        std::string argument;
        substituted = Substitute(word, address, argument) || substituted;
        arguments.push_back(std::move(argument));
    }
    if (!substituted) arguments.push_back(address);
    return arguments;
}

std::vector<std::string> OpenerCommands(const char* newsmeterOpener, const char* browser) {
    std::vector<std::string> commands;
    if (newsmeterOpener && *newsmeterOpener) {
        commands.emplace_back(newsmeterOpener);
        return commands;
    }
    for (std::string_view list = browser ? browser : ""; !list.empty();) {
        const std::size_t colon = list.find(':');
        const std::string_view entry = list.substr(0, colon);
        if (entry.find_first_not_of(" \t") != std::string_view::npos) commands.emplace_back(entry);
        if (colon == std::string_view::npos) break;
        list.remove_prefix(colon + 1);
    }
    return commands;
}

int StartOpener(const std::string& address) {
    const char* variable = std::getenv("NEWSMETER_OPENER") && *std::getenv("NEWSMETER_OPENER") ? "NEWSMETER_OPENER"
                                                                                                : "BROWSER";
    const std::vector<std::string> commands = OpenerCommands(std::getenv("NEWSMETER_OPENER"), std::getenv("BROWSER"));
    if (commands.empty()) return StartSystemOpener(address);
    std::string failures;
    for (const std::string& command : commands) {
        std::vector<std::string> words;
        std::string error;
        if (CommandWords(command, words, error) && !words.empty()) {
            if (StartDetached(OpenerArguments(words, address), error)) return kExitDone;
            error = "cannot run " + words.front() + ": " + error;
        } else if (words.empty() && error.empty()) {
            error = "no program";
        }
        failures += (failures.empty() ? "" : "; ") + error;
    }
    return Fail(kExitTrouble, std::string("the opener of ") + variable + " did not start (" + failures + ")");
}

}  // namespace newsmeter
