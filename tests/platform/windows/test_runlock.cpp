// The installer's run lock (a global named mutex) between real processes: the child program takes
// it, holds it, is ended while holding it, or lets it go while this program waits.
#include "platform/platform.h"
#include "support.h"
#include "testing.h"

#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <cstdio>

#include <memory>
#include <thread>

using namespace wintest;

namespace {

platform::Platform &system() { return platform::systemPlatform(); }

// The lock this process took within waitMs; nullptr when it did not get it.
std::unique_ptr<platform::RunLock> take(unsigned waitMs) { return system().acquireRunLock(waitMs).lock; }

// Whether a take within waitMs finds the lock held by another run (not unusable).
bool held(unsigned waitMs) { return system().acquireRunLock(waitMs).status == platform::RunLockStatus::Held; }

// The rules (DACL) of the mutex as SDDL text; empty when they cannot be read.
std::string rulesOfRunMutex()
{
    HANDLE mutex = OpenMutexW(READ_CONTROL | SYNCHRONIZE, FALSE, L"Global\\MirovaRenderInstallerRun");
    if (!mutex)
        return {};
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PACL dacl = nullptr;
    const DWORD status = GetSecurityInfo(mutex, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                         &dacl, nullptr, &descriptor);
    CloseHandle(mutex);
    if (status != ERROR_SUCCESS)
        return {};
    LPWSTR text = nullptr;
    std::string sddl;
    if (ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                             &text, nullptr)) {
        sddl = utf8(text);
        LocalFree(text);
    }
    LocalFree(descriptor);
    return sddl;
}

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
    auto lock = take(0);
    REQUIRE(lock);
    CHECK_EQ(childTakes(), std::optional<DWORD>(1));

    // The mutex would let its owning thread take it again; that is no second holder. Another
    // thread of this process waits and fails like any other taker.
    const ULONGLONG start = GetTickCount64();
    CHECK(held(300));
    bool otherThreadGotIt = true;
    std::thread other([&] { otherThreadGotIt = take(300) != nullptr; });
    other.join();
    CHECK(!otherThreadGotIt);
    CHECK(GetTickCount64() - start >= 250);

    // The refused takes left the mutex held exactly once: one release frees it.
    CHECK_EQ(childTakes(), std::optional<DWORD>(1));
    lock.reset();
    CHECK_EQ(childTakes(), std::optional<DWORD>(0));
    lock = take(0);
    CHECK(lock != nullptr);
    lock.reset();
    bool freeForOtherThread = false;
    std::thread again([&] { freeForOtherThread = take(0) != nullptr; });
    again.join();
    CHECK(freeForOtherThread);
}

TEST_CASE(endedHolderLeavesTheLockFree)
{
    Holder holder(60000);
    REQUIRE(holder.holding());
    CHECK(held(0));
    CHECK_EQ(childTakes(), std::optional<DWORD>(1));

    // Ended without releasing: the next taker gets the mutex, and really holds it.
    REQUIRE(holder.terminate());
    auto lock = take(0);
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
    lock = take(0);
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
    CHECK(held(200));
    CHECK(GetTickCount64() - waited >= 150);

    waited = GetTickCount64();
    auto lock = take(20000);
    CHECK(lock != nullptr);
    CHECK(GetTickCount64() - start >= 1300);
    CHECK(GetTickCount64() - waited < 10000);
    CHECK_EQ(holder.exitCode(10000), std::optional<DWORD>(0));
}

TEST_CASE(everyAccountMayWaitOnlyAdministratorsMayChange)
{
    auto lock = take(0);
    REQUIRE(lock);
    // SYSTEM and the administrators: everything; everyone, and the creator as owner: waiting only.
    const std::string rules = rulesOfRunMutex();
    CHECK(rules.rfind("D:P", 0) == 0);
    CHECK(rules.find("(A;;0x100000;;;WD)") != std::string::npos);
    CHECK(rules.find("(A;;0x100000;;;S-1-3-4)") != std::string::npos || rules.find("(A;;0x100000;;;OW)") != std::string::npos);
    CHECK(rules.find(";;;SY)") != std::string::npos && rules.find(";;;BA)") != std::string::npos);
    if (rules.empty() || rules.find("GA;;;WD") != std::string::npos)
        std::printf("rules: %s\n", rules.c_str());
}

// Another account may make the name its own before any installer runs. Whatever it made, the
// installer says the lock cannot be used (not that another installation holds it), or, as an
// administrator, takes a mutex back whose rules shut it out.
TEST_CASE(squattedNameIsUnusableNotHeld)
{
    {
        // Another kind of object under the name: no run can ever make the mutex while it lives.
        HANDLE squatter = CreateEventW(nullptr, TRUE, FALSE, kMutexName);
        REQUIRE(squatter);
        const auto taken = system().acquireRunLock(0);
        CHECK(taken.status == platform::RunLockStatus::Unusable);
        CHECK(taken.detail.find("another kind of object") != std::string::npos);
        CHECK_EQ(childTakes(), std::optional<DWORD>(3));
        CloseHandle(squatter);
    }
    {
        // A mutex whose rules let nobody wait on it, not even its creator.
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        REQUIRE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;0x00020000;;;WD)", SDDL_REVISION_1,
                                                                    &descriptor, nullptr));
        SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
        HANDLE squatter = CreateMutexW(&attributes, FALSE, kMutexName);
        LocalFree(descriptor);
        REQUIRE(squatter);
        if (HANDLE opened = OpenMutexW(SYNCHRONIZE, FALSE, kMutexName)) {
            // wine does not check a mutex's rules when it is opened; Windows does.
            std::printf("note: this system ignores the rules of a named mutex; case not exercised\n");
            CloseHandle(opened);
            CloseHandle(squatter);
            return;
        }
        auto taken = system().acquireRunLock(0);
        if (IsUserAnAdmin()) {
            CHECK(taken.status == platform::RunLockStatus::Acquired);
            CHECK(taken.detail.find("restored the rules") != std::string::npos);
            CHECK(rulesOfRunMutex().find("(A;;0x100000;;;WD)") != std::string::npos);
            CHECK_EQ(childTakes(), std::optional<DWORD>(1));
        } else {
            CHECK(taken.status == platform::RunLockStatus::Unusable);
            CHECK(taken.detail.find("do not let this account wait") != std::string::npos);
        }
        taken.lock.reset();
        CloseHandle(squatter);
    }
    // Once the squatter is gone, the name is free again.
    CHECK(take(0) != nullptr);
}

WINTEST_MAIN()
