#include "platform/win/runlock.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <atomic>
#include <string>

namespace platform {
namespace win {

const wchar_t kRunMutexName[] = L"Global\\MirovaRenderInstallerRun";

namespace {

// Who may do what with the mutex. Everyone may wait on it (SYNCHRONIZE, which also lets the owning
// thread release it); only SYSTEM and the administrators may change it. The owner-rights entry
// (S-1-3-4) takes from whoever creates the mutex, an ordinary account too, the implicit right of
// an owner to rewrite these rules and shut the other accounts out. Protected: nothing inherited.
const wchar_t kRunMutexRules[] = L"D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x00100000;;;WD)(A;;0x00100000;;;S-1-3-4)";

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

std::string systemMessage(DWORD error)
{
    return "system error " + std::to_string(error);
}

RunLockResult unusable(std::string problem)
{
    RunLockResult result;
    result.status = RunLockStatus::Unusable;
    result.detail = std::move(problem);
    return result;
}

// The opened mutex (only SYNCHRONIZE is asked for, so a mutex made by an elevated run opens from
// a normal one), or nullptr with the system's error.
HANDLE openRunMutex(DWORD *error)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kRunMutexRules, SDDL_REVISION_1, &descriptor, nullptr)) {
        *error = GetLastError();
        return nullptr;
    }
    SECURITY_ATTRIBUTES attributes{};
    attributes.nLength = sizeof attributes;
    attributes.lpSecurityDescriptor = descriptor;
    attributes.bInheritHandle = FALSE;
    HANDLE mutex = CreateMutexExW(&attributes, kRunMutexName, 0, SYNCHRONIZE);
    *error = GetLastError();
    LocalFree(descriptor);
    return mutex;
}

bool isAdministrator()
{
    SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    if (!AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0,
                                  0, 0, 0, &administrators))
        return false;
    BOOL member = FALSE;
    const bool checked = CheckTokenMembership(nullptr, administrators, &member);
    FreeSid(administrators);
    return checked && member;
}

bool enablePrivilege(const wchar_t *name)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
        return false;
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    const bool enabled = LookupPrivilegeValueW(nullptr, name, &privileges.Privileges[0].Luid)
        && AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr)
        && GetLastError() == ERROR_SUCCESS;
    CloseHandle(token);
    return enabled;
}

// An administrator's run takes a mutex whose rules shut this account out back: it makes the
// administrators its owner (the take-ownership right needs no access the rules grant) and, as
// owner, puts the installer's rules in place. Whoever holds the mutex keeps holding it.
bool restoreRunMutexRules()
{
    enablePrivilege(L"SeTakeOwnershipPrivilege");
    SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    if (!AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0,
                                  0, 0, 0, &administrators))
        return false;
    bool restored = false;
    HANDLE mutex = OpenMutexW(WRITE_OWNER, FALSE, kRunMutexName);
    if (mutex) {
        restored = SetSecurityInfo(mutex, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, administrators, nullptr,
                                   nullptr, nullptr) == ERROR_SUCCESS;
        CloseHandle(mutex);
    }
    FreeSid(administrators);
    if (!restored)
        return false;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kRunMutexRules, SDDL_REVISION_1, &descriptor, nullptr))
        return false;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL rules = nullptr;
    restored = false;
    mutex = OpenMutexW(WRITE_DAC, FALSE, kRunMutexName);
    if (mutex && GetSecurityDescriptorDacl(descriptor, &present, &rules, &defaulted) && present) {
        restored = SetSecurityInfo(mutex, SE_KERNEL_OBJECT,
                                   DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                   nullptr, rules, nullptr) == ERROR_SUCCESS;
    }
    if (mutex)
        CloseHandle(mutex);
    LocalFree(descriptor);
    return restored;
}

}  // namespace

RunLockResult acquireRunMutex(unsigned waitMs)
{
    DWORD error = ERROR_SUCCESS;
    HANDLE mutex = openRunMutex(&error);
    std::string repaired;
    if (!mutex && error == ERROR_ACCESS_DENIED && isAdministrator() && restoreRunMutexRules()) {
        repaired = "restored the rules of the run mutex, which shut this account out";
        mutex = openRunMutex(&error);
    }
    if (!mutex) {
        if (error == ERROR_INVALID_HANDLE)
            return unusable("another kind of object holds the run mutex's name");
        if (error == ERROR_ACCESS_DENIED)
            return unusable("the run mutex exists with rules that do not let this account wait on it");
        return unusable("the run mutex cannot be made: " + systemMessage(error));
    }
    // WAIT_ABANDONED: the previous holder ended without releasing it (it crashed or was ended);
    // the mutex is ours all the same.
    const DWORD result = WaitForSingleObject(mutex, waitMs);
    if (result != WAIT_OBJECT_0 && result != WAIT_ABANDONED) {
        const DWORD waitError = GetLastError();
        CloseHandle(mutex);
        if (result == WAIT_TIMEOUT) {
            RunLockResult held;
            held.status = RunLockStatus::Held;
            return held;
        }
        return unusable("the run mutex cannot be waited on: " + systemMessage(waitError));
    }
    if (heldByThisProcess.exchange(true)) {
        // This very thread holds it already: the wait only counted it up.
        ReleaseMutex(mutex);
        CloseHandle(mutex);
        RunLockResult held;
        held.status = RunLockStatus::Held;
        return held;
    }
    RunLockResult taken;
    taken.status = RunLockStatus::Acquired;
    taken.lock = std::make_unique<MutexRunLock>(mutex);
    taken.detail = repaired;
    return taken;
}

}  // namespace win
}  // namespace platform
