/*
 * Starts programs without waiting for them. On Windows it uses CreateProcessA with a requoted
 * command line; elsewhere it uses posix_spawnp with the standard streams on /dev/null, a new
 * session, default signals and the other descriptors closed. Each started program is recorded in a
 * list guarded by a mutex: on Windows only the process handles of item hooks, elsewhere the pid
 * and kind of every child. ReapDetachedPrograms prunes ended programs from that list, and
 * RunningDetachedPrograms counts what remains after a prune. DetachedProgramsText writes the POSIX
 * list as text, and AdoptDetachedPrograms reads it back, keeping only pids that are children of
 * this process.
 */
#include "host/desktop/detached_program.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <linux/close_range.h>
extern char** environ;
#endif

namespace newsmeter {
namespace {

// Only space, tab and newline split words, so a carriage return stays inside a word.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// "NAME=value" -> "NAME="
std::string NamePart(std::string_view entry) { return std::string(entry.substr(0, entry.find('=') + 1)); }

// The environment of newsmeter with the extra variables in place of any of
// the same name.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& current,
                                         const std::vector<std::string>& extra) {
    // For example, current "PATH=/bin" "LANG=C" with extra "LANG=en" gives "PATH=/bin" "LANG=en":
    // a replaced entry moves to the end.
    std::vector<std::string> environment;
    for (const std::string& entry : current) {
        bool replaced = false;
        // Comparing "NAME=" with its '=' keeps LANG from matching LANGUAGE. An entry without '='
        // gives an empty part, because npos + 1 wraps to 0, so only an extra entry that also lacks
        // '=' replaces it.
        for (const std::string& e : extra) replaced = replaced || NamePart(entry) == NamePart(e);
        if (!replaced) environment.push_back(entry);
    }
    // Every extra entry is appended in its given order, including repeats among the extras
    // themselves.
    environment.insert(environment.end(), extra.begin(), extra.end());
    return environment;
}

#if defined(_WIN32)
// One argument of a command line as the C runtime splits it again: quoted when
// it holds blanks or quotes, backslashes doubled before a quote.
std::string QuotedArgument(const std::string& argument) {
    // A non-empty argument without space, tab or quote is passed as it is; an empty one becomes
    // "".
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote become 2n+1, doubled plus one to escape the quote; before any
        // other character they stay as they are. For example, a\"b with a blank becomes "a\\\"b
        // ...".
        quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, '\\');
    return quoted + "\"";
}

// The C runtime's copy of the environment, in the ANSI code page.
std::vector<std::string> CurrentEnvironment() {
    std::vector<std::string> entries;
    for (char** entry = _environ; entry && *entry; ++entry) entries.emplace_back(*entry);
    return entries;
}

// The --on-new programs still running (an opener's process is let go at once).
std::mutex g_hooksMutex;
// Handles of the --on-new programs only; an opener's handle is closed right after it starts.
std::vector<HANDLE> g_hooks;
#else
struct Child {
    pid_t pid;
    ProgramKind kind;
};
std::mutex g_childrenMutex;
// Every spawned child of either kind, until waitpid collects it.
std::vector<Child> g_children;

// AdoptDetachedPrograms maps these same letters back to a kind.
char KindLetter(ProgramKind kind) { return kind == ProgramKind::ItemHook ? 'h' : 'o'; }

// Only what a spawned program needs of newsmeter's descriptors reaches it: the
// standard three (the library's sockets and files are not all close-on-exec).
void CloseOtherDescriptors(posix_spawn_file_actions_t& actions) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // In the child, after the standard streams are set, every descriptor from 3 upward is closed.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#else
    (void)actions;
    // Marked close-on-exec in newsmeter itself, which execs nothing that needs them.
    if (syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) != 0) {
        // When close_range fails, each number from 3 below the open-file limit (capped at 65536,
        // and 65536 when the limit is unknown) is marked one call at a time; numbers that are not
        // open just fail.
        const long most = sysconf(_SC_OPEN_MAX);
        for (int fd = 3; fd < (most > 0 && most < 65536 ? most : 65536); ++fd) fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
#endif
}
#endif

}  // namespace

// The flag inWord, not the word's length, decides whether a word ends, so '' yields an empty word
// and adjacent pieces join. For example, a x'y z' "" gives a, xy z and an empty word.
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
            // The text up to the next ' is taken verbatim; i is left on the closing quote, and the
            // loop's increment steps past it.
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
            // The loop ends on the closing quote; running past the end means no closing quote was
            // found.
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
    // A line that does not end in a blank leaves its last word still to be pushed.
    if (inWord) words.push_back(std::move(word));
    return true;
}

#if defined(_WIN32)
bool StartDetached(const std::vector<std::string>& arguments, std::string& error,
                   const std::vector<std::string>& extraEnvironment, ProgramKind kind) {
    std::string line;
    for (const std::string& argument : arguments) {
        if (!line.empty()) line += ' ';
        line += QuotedArgument(argument);
    }
    // Built only when extra variables are given: NUL-terminated entries followed by one more NUL.
    // Without extras a null block is passed and the child inherits the environment.
    std::string block;
    if (!extraEnvironment.empty()) {
        for (const std::string& entry : EnvironmentWith(CurrentEnvironment(), extraEnvironment)) {
            block += entry;
            block += '\0';
        }
        block += '\0';
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // The command line is passed as a writable buffer, as CreateProcessA requires. FALSE means no
    // handles are inherited, and DETACHED_PROCESS gives the child no console.
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP,
                        block.empty() ? nullptr : block.data(), nullptr, &startup, &process)) {
        error = "error " + std::to_string(GetLastError());
        return false;
    }
    // The thread handle is never needed. The process handle is kept only for item hooks, so that
    // they can be counted.
    CloseHandle(process.hThread);
    if (kind == ProgramKind::ItemHook) {
        const std::lock_guard lock(g_hooksMutex);
        g_hooks.push_back(process.hProcess);
    } else {
        CloseHandle(process.hProcess);
    }
    return true;
}

// A zero timeout only polls. WAIT_TIMEOUT means the program still runs; any other result closes
// the handle and drops it.
void ReapDetachedPrograms() {
    const std::lock_guard lock(g_hooksMutex);
    std::vector<HANDLE> running;
    for (const HANDLE process : g_hooks) {
        if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT)
            running.push_back(process);
        else
            CloseHandle(process);
    }
    g_hooks.swap(running);
}

std::size_t RunningDetachedPrograms(ProgramKind kind) {
    ReapDetachedPrograms();
    const std::lock_guard lock(g_hooksMutex);
    // Openers are not tracked on Windows, so their count is always 0.
    return kind == ProgramKind::ItemHook ? g_hooks.size() : 0;
}

// --watch on Windows never starts anew in its own process.
std::string DetachedProgramsText() { return {}; }
void AdoptDetachedPrograms(std::string_view) {}
#else
bool StartDetached(const std::vector<std::string>& arguments, std::string& error,
                   const std::vector<std::string>& extraEnvironment, ProgramKind kind) {
    // Without this check argv[0] would be the terminating null.
    if (arguments.empty()) {
        error = "no program";
        return false;
    }
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // The envp pointers point into environment, which must outlive the spawn; an empty envp means
    // environ is passed unchanged.
    std::vector<std::string> environment;
    std::vector<char*> envp;
    if (!extraEnvironment.empty()) {
        std::vector<std::string> current;
        for (char** entry = environ; entry && *entry; ++entry) current.emplace_back(*entry);
        environment = EnvironmentWith(current, extraEnvironment);
        for (std::string& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
    }

    posix_spawn_file_actions_t streams;
    posix_spawn_file_actions_init(&streams);
    // The actions run in the child in order, so stderr is duplicated from the already opened
    // /dev/null on 1.
    posix_spawn_file_actions_addopen(&streams, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&streams, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&streams, 1, 2);
    CloseOtherDescriptors(streams);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A session of its own: a bar that ends its block's process group, or the
    // terminal that hangs up, leaves the program alone. Signals as a new program
    // expects them.
    sigset_t none, defaults;
    // The empty mask unblocks every signal in the child, even those that the spawning thread
    // blocks, and the full set resets every disposition to its default, including ignored ones.
    sigemptyset(&none);
    sigfillset(&defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t child = 0;
    // posix_spawnp searches PATH for a name without '/', and it returns an error number rather
    // than setting errno, which is why strerror(failed) is used.
    const int failed = posix_spawnp(&child, argv[0], &streams, &attributes, argv.data(),
                                    envp.empty() ? environ : envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&streams);
    if (failed) {
        error = std::strerror(failed);
        return false;
    }
    // Not waited for: a command that ends at once (open) leaves it to the
    // system; a long run collects it later.
    const std::lock_guard lock(g_childrenMutex);
    g_children.push_back({child, kind});
    return true;
}

// WNOHANG returns 0 while the child runs. Its pid (now collected) or -1 (not a child, or already
// collected) drops the entry.
void ReapDetachedPrograms() {
    const std::lock_guard lock(g_childrenMutex);
    std::vector<Child> running;
    for (const Child& child : g_children)
        if (waitpid(child.pid, nullptr, WNOHANG) == 0) running.push_back(child);
    g_children.swap(running);
}

std::size_t RunningDetachedPrograms(ProgramKind kind) {
    ReapDetachedPrograms();
    const std::lock_guard lock(g_childrenMutex);
    return static_cast<std::size_t>(
        std::count_if(g_children.begin(), g_children.end(), [kind](const Child& c) { return c.kind == kind; }));
}

// Entries are separated by a single blank, as in "h456 o123"; the text is empty when none run.
std::string DetachedProgramsText() {
    ReapDetachedPrograms();
    const std::lock_guard lock(g_childrenMutex);
    std::string text;
    for (const Child& child : g_children)
        text += (text.empty() ? "" : " ") + std::string(1, KindLetter(child.kind)) + std::to_string(child.pid);
    return text;
}

void AdoptDetachedPrograms(std::string_view text) {
    const std::lock_guard lock(g_childrenMutex);
    while (!text.empty()) {
        // With no blank left, npos is clamped to the rest of the text. The prefix removal is
        // clamped too, so the last entry does not step past the end, and empty entries from double
        // blanks fail the size check below.
        const std::size_t end = std::min(text.find(' '), text.size());
        const std::string_view entry = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        // A letter plus at most 10 digits fits a long long, so the pid below cannot overflow
        // before the range check.
        if (entry.size() < 2 || entry.size() > 11 || (entry[0] != 'h' && entry[0] != 'o')) continue;
        long long pid = 0;
        bool digits = true;
        for (const char c : entry.substr(1)) {
            digits = digits && c >= '0' && c <= '9';
            pid = pid * 10 + (c - '0');
        }
        // Only a child of this process is waited for (another pid is no zombie of ours).
        if (!digits || pid <= 0 || pid > 0x7fffffffLL) continue;
        const pid_t child = static_cast<pid_t>(pid);
        siginfo_t info{};
        // WNOWAIT with WNOHANG only asks: the call fails for a pid that is not this process's
        // child and collects nothing, leaving the child for ReapDetachedPrograms.
        if (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) != 0) continue;
        g_children.push_back({child, entry[0] == 'h' ? ProgramKind::ItemHook : ProgramKind::Opener});
    }
}
#endif

}  // namespace newsmeter
