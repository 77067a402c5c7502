#include "platform/windows/load_time.h"

#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <set>
#include <utility>

namespace vardel::platform::windows_layer {
namespace {

// How long the caller waits for the thread of a call that ended to end itself.
constexpr ULONGLONG kThreadEndWaitMs = 1000;

// GetTickCount64 at which the limit runs out; 0: no limit. Set and read by the
// host's thread only.
ULONGLONG gDeadline = 0;
std::uint32_t gLimitMs = 0;

// The addresses of the bounded calls that are running, watched or not; each
// call's own thread takes its address out when the call has ended.
SRWLOCK gRunningLock = SRWLOCK_INIT;
std::set<std::wstring>& RunningAddresses() {
    static auto& addresses = *new std::set<std::wstring>;  // never destroyed: a thread may outlive the statics
    return addresses;
}

bool IsRunning(const std::wstring& address) {
    AcquireSRWLockShared(&gRunningLock);
    const bool running = RunningAddresses().count(address) != 0;
    ReleaseSRWLockShared(&gRunningLock);
    return running;
}

void SetRunning(const std::wstring& address, bool running) {
    AcquireSRWLockExclusive(&gRunningLock);
    if (running) RunningAddresses().insert(address);
    else RunningAddresses().erase(address);
    ReleaseSRWLockExclusive(&gRunningLock);
}

// One call on its own thread, shared by the caller and the thread: whichever
// lets go of it last frees it.
struct Job {
    std::function<void()> call;
    std::wstring address;
    HANDLE done = nullptr;   // set once the call has ended
    HMODULE module = nullptr;  // our module, kept loaded while the thread runs
    LONG owners = 2;
};

void LetGo(Job* job) {
    if (InterlockedDecrement(&job->owners) != 0) return;
    CloseHandle(job->done);
    delete job;
}

DWORD WINAPI RunJob(void* parameter) {
    auto* job = static_cast<Job*>(parameter);
    // Apartment-threaded, as the host's thread the components always ran on:
    // their synchronous transfers handle their own messages on it.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    try {
        job->call();
    } catch (...) {
        // nothing of it is waited for any more; the caller sees a failed load
    }
    job->call = nullptr;  // the components it held are released while COM is up
    if (SUCCEEDED(com)) CoUninitialize();
    if (!job->address.empty()) SetRunning(job->address, false);
    SetEvent(job->done);
    const HMODULE module = job->module;
    LetGo(job);
    // The library stays loaded until here, even if the host has let it go.
    FreeLibraryAndExitThread(module, 0);
}

// Waits for done until the deadline, handling the messages other threads send to
// the calling thread's windows meanwhile (as the components' own synchronous
// waits did); posted messages wait for the host's own loop.
bool WaitHandlingSentMessages(HANDLE done, ULONGLONG deadline) {
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        const DWORD left = now >= deadline ? 0 : static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, INFINITE - 1));
        const DWORD woke = MsgWaitForMultipleObjectsEx(1, &done, left, QS_SENDMESSAGE, 0);
        if (woke == WAIT_OBJECT_0) return true;
        if (woke == WAIT_OBJECT_0 + 1) {
            MSG message;
            PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
            continue;
        }
        if (woke == WAIT_FAILED) return WaitForSingleObject(done, left) == WAIT_OBJECT_0;
        if (left == 0) return false;
    }
}

// The call on the calling thread, unbounded: when no thread can be had.
BoundedEnd RunHere(Job* job) {
    if (job->module) FreeLibrary(job->module);
    if (job->done) CloseHandle(job->done);
    const std::function<void()> call = std::move(job->call);
    delete job;
    call();
    return BoundedEnd::Finished;
}

}  // namespace

void LimitLoadTime(std::uint32_t milliseconds) {
    gDeadline = milliseconds == 0 ? 0 : GetTickCount64() + milliseconds;
    gLimitMs = milliseconds;
}

std::uint32_t LoadTimeLimitMs() { return gLimitMs; }

std::uint64_t LoadDeadlineTick() { return gDeadline; }

bool LoadTimeIsUp() { return gDeadline != 0 && GetTickCount64() >= gDeadline; }

BoundedEnd RunWithinLoadTime(std::function<void()> call, const std::wstring& address, std::uint32_t graceMs) {
    if (gDeadline == 0) {
        call();
        return BoundedEnd::Finished;
    }
    if (!address.empty() && IsRunning(address)) return BoundedEnd::AddressBusy;
    if (LoadTimeIsUp()) return BoundedEnd::TimeRanOut;

    auto* job = new Job{std::move(call), address};
    job->done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!job->done || !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                          reinterpret_cast<LPCWSTR>(&RunJob), &job->module))
        return RunHere(job);
    if (!address.empty()) SetRunning(address, true);
    const HANDLE thread = CreateThread(nullptr, 0, RunJob, job, 0, nullptr);
    if (!thread) {
        if (!address.empty()) SetRunning(address, false);
        return RunHere(job);
    }
    const bool finished = WaitHandlingSentMessages(job->done, gDeadline + graceMs);
    LetGo(job);
    // A call that ended gives the library back before the host goes on: a host
    // that unloads it right after this cycle unloads it for real. Its last steps
    // are short, but on a busy machine the thread may wait its turn.
    if (finished) WaitHandlingSentMessages(thread, GetTickCount64() + kThreadEndWaitMs);
    CloseHandle(thread);
    return finished ? BoundedEnd::Finished : BoundedEnd::TimeRanOut;
}

}  // namespace vardel::platform::windows_layer
