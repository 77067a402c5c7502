// What the benchmarks share: measuring in processes of their own (a program run
// whole, or a function run in a forked child, so that each figure has a fresh
// process and its own peak memory), ending with a message, and scratch files.
#pragma once

#include <errno.h>  // program_invocation_short_name
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace vardel::bench {

// "<program>: <message>" on standard error, and the benchmark ends.
[[noreturn]] inline void Fail(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, message.c_str());
    std::exit(1);
}

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Writes the file whole; a failure ends the benchmark.
inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    if (!out) Fail("cannot write " + path.string());
}

// What a program run came to: elapsed and processor time (user and system, the
// program's and its waited-for children's), peak resident memory, and the wait
// status; started is false when the program could not be started at all.
struct ProgramRun {
    bool started = false;
    int status = 0;
    double wallMs = 0;
    double cpuMs = 0;
    long peakKb = 0;

    bool Succeeded() const { return started && WIFEXITED(status) && WEXITSTATUS(status) == 0; }
};

// Runs a program (args[0] a path) with its standard output into the file `output`
// and its standard error into /dev/null, and waits for it.
inline ProgramRun RunProgram(const std::vector<std::string>& args, const std::string& output = "/dev/null") {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ProgramRun run;
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child < 0) return run;
    if (child == 0) {
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open("/dev/null", O_WRONLY);
        if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    rusage usage{};
    if (::wait4(child, &run.status, 0, &usage) != child) return run;
    run.started = true;
    run.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    run.cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    run.peakKb = usage.ru_maxrss;
    return run;
}

// RunProgram for a program that must succeed: a failure ends the benchmark with
// a line that names the command.
inline ProgramRun RunProgramOrFail(const std::vector<std::string>& args, const std::string& output = "/dev/null") {
    const ProgramRun run = RunProgram(args, output);
    if (!run.Succeeded()) {
        std::string line;
        for (const std::string& a : args) line += " " + a;
        Fail("this failed (status " + std::to_string(run.status) + "):" + line);
    }
    return run;
}

// What a function run in a child came to: its result, unless the child ended
// without handing one back, and the child's peak resident memory.
template <class Result>
struct ChildRun {
    bool returned = false;
    Result result{};
    long peakKilobytes = 0;
};

// Runs f in a forked child, which hands its result back through a pipe.
template <class Result>
ChildRun<Result> InChild(const std::function<Result()>& f) {
    static_assert(std::is_trivially_copyable_v<Result>, "the result crosses a pipe as bytes");
    ChildRun<Result> run;
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return run;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        return run;
    }
    if (child == 0) {
        ::close(pipeEnds[0]);
        const Result result = f();
        if (::write(pipeEnds[1], &result, sizeof result) != sizeof result) ::_exit(1);
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    run.returned = ::read(pipeEnds[0], &run.result, sizeof run.result) == sizeof run.result;
    ::close(pipeEnds[0]);
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    run.peakKilobytes = usage.ru_maxrss;
    return run;
}

// "<when>: <processors> processors, <model>; load average <1 5 15 min>".
inline void PrintMachine(const char* when) {
    std::string model = "?";
    std::ifstream cpu("/proc/cpuinfo");
    for (std::string line; std::getline(cpu, line);)
        if (line.rfind("model name", 0) == 0) {
            model = line.substr(line.find(": ") + 2);
            break;
        }
    std::printf("%s: %ld processors, %s; load average %s\n", when, ::sysconf(_SC_NPROCESSORS_ONLN), model.c_str(),
                ReadFile("/proc/loadavg").substr(0, 14).c_str());
}

}  // namespace vardel::bench
