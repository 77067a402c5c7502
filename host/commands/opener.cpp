/*
 * Hands a story's address to a started program. StartOpener takes its commands from OpenerCommands
 * and splits each into words with CommandWords. It places the address with OpenerArguments and
 * Substitute, then tries StartDetached on each command in turn until one starts. With no command
 * at all, the platform's default opener is used. The reasons of all commands that failed go into
 * one kExitTrouble message.
 */
#include "host/commands/opener.h"

#include <cstdlib>
#include <cstring>

#include "host/desktop/detached_program.h"
#include "host/messages.h"

#if defined(_WIN32)
#include <windows.h>
#include <shellapi.h>
#endif

namespace newsmeter {
namespace {

constexpr char kDefaultOpener[] = "xdg-open";

// Where the address goes into a word: "%s" is the address, "%%" a "%".
bool Substitute(const std::string& word, const std::string& address, std::string& out) {
    bool substituted = false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        // Only "%s" and "%%" are escapes; a lone or trailing "%" and "%d" are copied as they
        // stand, so "100%" stays "100%".
        if (word[i] == '%' && i + 1 < word.size() && (word[i + 1] == 's' || word[i + 1] == '%')) {
            substituted = substituted || word[i + 1] == 's';
            out += word[i + 1] == 's' ? address : "%";
            // Skips the escape's second character, so "%%s" gives a literal "%s" and not the
            // address.
            ++i;
        } else {
            out += word[i];
        }
    }
    return substituted;
}

#if defined(_WIN32)
int StartSystemOpener(const std::string& address) {
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteA(nullptr, "open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecuteA returns a value above 32 on success; smaller values are error codes.
    return result > 32 ? kExitDone : Fail(kExitTrouble, "cannot open " + address);
}
#else
int StartSystemOpener(const std::string& address) {
    std::string error;
    if (StartDetached({kDefaultOpener, address}, error)) return kExitDone;
    return Fail(kExitTrouble, std::string("cannot run ") + kDefaultOpener + ": " + error);
}
#endif

}  // namespace

std::vector<std::string> OpenerArguments(const std::vector<std::string>& words, const std::string& address) {
    std::vector<std::string> arguments;
    bool substituted = false;
    for (const std::string& word : words) {
        std::string argument;
        substituted = Substitute(word, address, argument) || substituted;
        arguments.push_back(std::move(argument));
    }
    // Example: "firefox", "--new-tab" hold no "%s", so the address becomes the third argument; a
    // "%s" in any word keeps it from being appended.
    if (!substituted) arguments.push_back(address);
    return arguments;
}

std::vector<std::string> OpenerCommands(const char* newsmeterOpener, const char* browser) {
    std::vector<std::string> commands;
    // A non-empty NEWSMETER_OPENER is the only command, even if it then fails to start; $BROWSER
    // is not read.
    if (newsmeterOpener && *newsmeterOpener) {
        commands.emplace_back(newsmeterOpener);
        return commands;
    }
    for (std::string_view list = browser ? browser : ""; !list.empty();) {
        const std::size_t colon = list.find(':');
        const std::string_view entry = list.substr(0, colon);
        // Blank and empty entries are dropped, so "firefox::  :chromium" gives two commands. A
        // trailing ":" leaves an empty list and ends the loop.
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
        // A command that splits into no words and sets no error is reported as "no program"; a
        // failed split keeps the error from CommandWords.
        if (CommandWords(command, words, error) && !words.empty()) {
            if (StartDetached(OpenerArguments(words, address), error)) return kExitDone;
            error = "cannot run " + words.front() + ": " + error;
        } else if (words.empty() && error.empty()) {
            error = "no program";
        }
        // Each failure adds its reason, joined by "; ", and the next command is tried.
        failures += (failures.empty() ? "" : "; ") + error;
    }
    return Fail(kExitTrouble, std::string("the opener of ") + variable + " did not start (" + failures + ")");
}

}  // namespace newsmeter
