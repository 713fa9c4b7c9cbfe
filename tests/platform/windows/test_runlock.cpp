// The installer's run lock (a global named mutex) between real processes: the child program takes
// it, holds it, is ended while holding it, or lets it go while this program waits.
#include "platform/platform.h"
#include "support.h"
#include "testing.h"

#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <thread>

using namespace wintest;

namespace {

platform::Platform &system() { return platform::systemPlatform(); }

// Every version of the installer must use this name, or two of them would run at once.
const wchar_t kMutexName[] = L"Global\\MirovaRenderInstallerRun";

// Exit code of a child that tries the lock once: 0 when it got it, 1 when it did not.
std::optional<DWORD> childTakes()
{
    return runProgram(childProgram(), L"\"" + childProgram() + L"\"",
                      {{L"MIROVA_CHILD_MODE", L"runlock"}});
}

// A child holding the lock for holdMs; ended when the object goes, if still running.
class Holder {
public:
    explicit Holder(DWORD holdMs)
    {
        const std::wstring marker = freshFolder(L"runlock") + L"\\held";
        SetEnvironmentVariableW(L"MIROVA_CHILD_MODE", L"runlock");
        SetEnvironmentVariableW(L"MIROVA_CHILD_HOLD", std::to_wstring(holdMs).c_str());
        SetEnvironmentVariableW(L"MIROVA_CHILD_OUT", marker.c_str());
        std::wstring line = L"\"" + childProgram() + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        started_ = CreateProcessW(childProgram().c_str(), &line[0], nullptr, nullptr, FALSE, 0,
                                  nullptr, nullptr, &startup, &process_);
        SetEnvironmentVariableW(L"MIROVA_CHILD_MODE", nullptr);
        SetEnvironmentVariableW(L"MIROVA_CHILD_HOLD", nullptr);
        SetEnvironmentVariableW(L"MIROVA_CHILD_OUT", nullptr);
        holding_ = started_ && waitForFile(marker, 20000);
    }
    ~Holder()
    {
        if (!started_)
            return;
        TerminateProcess(process_.hProcess, 9);
        WaitForSingleObject(process_.hProcess, 10000);
        CloseHandle(process_.hThread);
        CloseHandle(process_.hProcess);
    }
    bool holding() const { return holding_; }
    // Ends the child at once, the lock still held (as a crash would).
    bool terminate()
    {
        return TerminateProcess(process_.hProcess, 9)
            && WaitForSingleObject(process_.hProcess, 10000) == WAIT_OBJECT_0;
    }
    std::optional<DWORD> exitCode(DWORD waitMs)
    {
        DWORD code = 0;
        if (WaitForSingleObject(process_.hProcess, waitMs) != WAIT_OBJECT_0
            || !GetExitCodeProcess(process_.hProcess, &code))
            return std::nullopt;
        return code;
    }

private:
    BOOL started_ = FALSE;
    bool holding_ = false;
    PROCESS_INFORMATION process_{};
};

}  // namespace

TEST_CASE(heldLockShutsOutOtherProcessesAndThisOne)
{
    auto lock = system().acquireRunLock(0);
    REQUIRE(lock);
    CHECK_EQ(childTakes(), std::optional<DWORD>(1));

    // The mutex would let its owning thread take it again; that is no second holder. Another
    // thread of this process waits and fails like any other taker.
    const ULONGLONG start = GetTickCount64();
    CHECK(!system().acquireRunLock(300));
    bool otherThreadGotIt = true;
    std::thread other([&] { otherThreadGotIt = system().acquireRunLock(300) != nullptr; });
    other.join();
    CHECK(!otherThreadGotIt);
    CHECK(GetTickCount64() - start >= 250);

    // The refused takes left the mutex held exactly once: one release frees it.
    CHECK_EQ(childTakes(), std::optional<DWORD>(1));
    lock.reset();
    CHECK_EQ(childTakes(), std::optional<DWORD>(0));
    lock = system().acquireRunLock(0);
    CHECK(lock != nullptr);
    lock.reset();
    bool freeForOtherThread = false;
    std::thread again([&] { freeForOtherThread = system().acquireRunLock(0) != nullptr; });
    again.join();
    CHECK(freeForOtherThread);
}

TEST_CASE(endedHolderLeavesTheLockFree)
{
    Holder holder(60000);
    REQUIRE(holder.holding());
    CHECK(!system().acquireRunLock(0));
    CHECK_EQ(childTakes(), std::optional<DWORD>(1));

    // Ended without releasing: the next taker gets the mutex, and really holds it.
    REQUIRE(holder.terminate());
    auto lock = system().acquireRunLock(0);
    REQUIRE(lock);
    CHECK_EQ(childTakes(), std::optional<DWORD>(1));
    lock.reset();
    CHECK_EQ(childTakes(), std::optional<DWORD>(0));

    // A holder's thread that ends owning the mutex leaves it "abandoned" to the next waiter (wine
    // says so only for a thread, not for a terminated process): that counts as taken as well.
    // The handle stays open meanwhile, or the mutex would go with it.
    HANDLE mutex = CreateMutexW(nullptr, FALSE, kMutexName);
    REQUIRE(mutex);
    DWORD crashedWait = WAIT_FAILED;
    std::thread crashed([&] { crashedWait = WaitForSingleObject(mutex, 0); });
    crashed.join();
    CHECK_EQ(crashedWait, DWORD(WAIT_OBJECT_0));
    lock = system().acquireRunLock(0);
    CHECK(lock != nullptr);
    CHECK_EQ(childTakes(), std::optional<DWORD>(1));
    lock.reset();
    CHECK_EQ(childTakes(), std::optional<DWORD>(0));
    CloseHandle(mutex);
}

TEST_CASE(waitEndsWhenTheHolderLetsGo)
{
    const ULONGLONG start = GetTickCount64();
    Holder holder(1500);
    REQUIRE(holder.holding());

    ULONGLONG waited = GetTickCount64();
    CHECK(!system().acquireRunLock(200));
    CHECK(GetTickCount64() - waited >= 150);

    waited = GetTickCount64();
    auto lock = system().acquireRunLock(20000);
    CHECK(lock != nullptr);
    CHECK(GetTickCount64() - start >= 1300);
    CHECK(GetTickCount64() - waited < 10000);
    CHECK_EQ(holder.exitCode(10000), std::optional<DWORD>(0));
}

TEST_CASE(everyAccountMayOpenTheMutex)
{
    auto lock = system().acquireRunLock(0);
    REQUIRE(lock);
    HANDLE mutex = OpenMutexW(READ_CONTROL | SYNCHRONIZE, FALSE, kMutexName);
    REQUIRE(mutex);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PACL dacl = nullptr;
    const DWORD status = GetSecurityInfo(mutex, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION,
                                         nullptr, nullptr, &dacl, nullptr, &descriptor);
    CloseHandle(mutex);
    REQUIRE(status == ERROR_SUCCESS);
    LPWSTR text = nullptr;
    REQUIRE(ConvertSecurityDescriptorToStringSecurityDescriptorW(
        descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr));
    const std::string sddl = utf8(text);
    LocalFree(text);
    LocalFree(descriptor);
    // One entry, allowing everything to Everyone (generic rights show mapped to the mutex's own).
    CHECK(sddl == "D:(A;;GA;;;WD)" || sddl == "D:(A;;0x1f0001;;;WD)");
}

WINTEST_MAIN()
