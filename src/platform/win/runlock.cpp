#include "platform/win/runlock.h"

#include <windows.h>
#include <sddl.h>

#include <atomic>

namespace platform {
namespace win {

const wchar_t kRunMutexName[] = L"Global\\MirovaRenderInstallerRun";

namespace {

// Whether this process holds the run mutex. A mutex lets the thread that owns it take it again
// (it counts up); that must not pass for a second holder.
std::atomic<bool> heldByThisProcess{false};

// Owns the mutex until destroyed. Releasing needs the owning thread; when the process ends with
// the mutex still owned, the next waiter gets it as "abandoned".
class MutexRunLock final : public RunLock {
public:
    explicit MutexRunLock(HANDLE mutex) : mutex_(mutex) {}
    ~MutexRunLock() override
    {
        heldByThisProcess = false;
        ReleaseMutex(mutex_);
        CloseHandle(mutex_);
    }
    MutexRunLock(const MutexRunLock &) = delete;
    MutexRunLock &operator=(const MutexRunLock &) = delete;

private:
    HANDLE mutex_;
};

// Creates the mutex, or opens the one that exists; nullptr when neither works.
HANDLE openRunMutex()
{
    // Everyone may open and wait on a mutex this process makes. With the default security only
    // its creator's account (and the administrators, for an elevated creator) could, and another
    // account's installer would be shut out of the lock instead of taking part in it.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;GA;;;WD)", SDDL_REVISION_1,
                                                              &descriptor, nullptr))
        return nullptr;
    SECURITY_ATTRIBUTES attributes{};
    attributes.nLength = sizeof attributes;
    attributes.lpSecurityDescriptor = descriptor;
    attributes.bInheritHandle = FALSE;
    HANDLE mutex = CreateMutexW(&attributes, FALSE, kRunMutexName);
    const DWORD error = GetLastError();
    LocalFree(descriptor);
    // An existing mutex is opened with full access, which its label can refuse to a process of a
    // lower integrity level (an elevated run made it); waiting needs no more than SYNCHRONIZE.
    if (!mutex && error == ERROR_ACCESS_DENIED)
        mutex = OpenMutexW(SYNCHRONIZE, FALSE, kRunMutexName);
    return mutex;
}

}  // namespace

std::unique_ptr<RunLock> acquireRunMutex(unsigned waitMs)
{
    HANDLE mutex = openRunMutex();
    if (!mutex)
        return nullptr;
    // WAIT_ABANDONED: the previous holder ended without releasing it (it crashed or was ended);
    // the mutex is ours all the same.
    const DWORD result = WaitForSingleObject(mutex, waitMs);
    if (result != WAIT_OBJECT_0 && result != WAIT_ABANDONED) {
        CloseHandle(mutex);
        return nullptr;
    }
    if (heldByThisProcess.exchange(true)) {
        // This very thread holds it already: the wait only counted it up.
        ReleaseMutex(mutex);
        CloseHandle(mutex);
        return nullptr;
    }
    return std::make_unique<MutexRunLock>(mutex);
}

}  // namespace win
}  // namespace platform
