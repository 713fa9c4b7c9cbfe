// Process list, known folders, the temporary folder and the drives, against the running system.
#include "platform/platform.h"
#include "support.h"
#include "testing.h"

#include <algorithm>
#include <cstdio>
#include <cwctype>

using namespace wintest;

namespace {

platform::Platform &system() { return platform::systemPlatform(); }

// A path with "/" separators in lower case, for comparing paths as the file system does.
std::string comparable(const std::string &path)
{
    std::wstring text = wide(path);
    for (wchar_t &c : text)
        c = c == L'\\' ? L'/' : static_cast<wchar_t>(towlower(c));
    return utf8(text);
}

// A started child that is ended when the test leaves.
class RunningChild {
public:
    explicit RunningChild(const std::wstring &program)
    {
        SetEnvironmentVariableW(L"MIROVA_CHILD_MODE", L"linger");
        std::wstring line = L"\"" + program + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        started_ = CreateProcessW(program.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr,
                                  nullptr, &startup, &process_);
        SetEnvironmentVariableW(L"MIROVA_CHILD_MODE", nullptr);
    }
    ~RunningChild()
    {
        if (!started_)
            return;
        TerminateProcess(process_.hProcess, 0);
        WaitForSingleObject(process_.hProcess, 5000);
        CloseHandle(process_.hThread);
        CloseHandle(process_.hProcess);
    }
    bool started() const { return started_; }
    DWORD pid() const { return process_.dwProcessId; }

private:
    BOOL started_ = FALSE;
    PROCESS_INFORMATION process_{};
};

}  // namespace

TEST_CASE(processListNamesARunningProgramByItsFileName)
{
    // A copy under a name with blanks and non-ASCII letters, in a folder the name must not carry.
    const std::wstring copy = freshFolder(L"procs") + L"\\Mirova \u6e32\u67d3 Child.exe";
    REQUIRE(CopyFileW(childProgram().c_str(), copy.c_str(), FALSE));
    RunningChild child(copy);
    REQUIRE(child.started());

    const auto processes = system().processes();
    const auto found = std::find_if(processes.begin(), processes.end(),
                                    [&](const platform::ProcessEntry &e) { return e.pid == child.pid(); });
    REQUIRE(found != processes.end());
    CHECK_EQ(found->exeName, std::string("Mirova \xe6\xb8\xb2\xe6\x9f\x93 Child.exe"));

    // Our own process is listed too, and no entry carries a folder.
    wchar_t ownPath[MAX_PATH * 4];
    const std::wstring own(ownPath, GetModuleFileNameW(nullptr, ownPath, MAX_PATH * 4));
    const std::string self = utf8(own.substr(own.find_last_of(L'\\') + 1));
    CHECK(std::any_of(processes.begin(), processes.end(), [&](const platform::ProcessEntry &e) {
        return e.pid == GetCurrentProcessId() && e.exeName == self;
    }));
    for (const auto &entry : processes) {
        Row row(entry.exeName);
        CHECK(entry.exeName.find_first_of("\\/") == std::string::npos);
    }
}

TEST_CASE(processListTellsTheSessionAndTheImagePath)
{
    // A program this process starts runs in its session; both carry their full image path.
    const std::wstring copy = freshFolder(L"sessions") + L"\\mirova_launcher.exe";
    REQUIRE(CopyFileW(childProgram().c_str(), copy.c_str(), FALSE));
    RunningChild child(copy);
    REQUIRE(child.started());
    DWORD ownSession = 0;
    REQUIRE(ProcessIdToSessionId(GetCurrentProcessId(), &ownSession));
    std::printf("own session id: %lu\n", static_cast<unsigned long>(ownSession));

    wchar_t ownPath[MAX_PATH * 4];
    const std::wstring own(ownPath, GetModuleFileNameW(nullptr, ownPath, MAX_PATH * 4));
    const auto processes = system().processes();
    const auto entry = [&](DWORD pid) {
        return std::find_if(processes.begin(), processes.end(),
                            [&](const platform::ProcessEntry &e) { return e.pid == pid; });
    };
    const auto self = entry(GetCurrentProcessId());
    REQUIRE(self != processes.end());
    CHECK(self->sameAccount);
    CHECK_EQ(comparable(self->exePath), comparable(utf8(own)));
    const auto started = entry(child.pid());
    REQUIRE(started != processes.end());
    CHECK(started->sameAccount);
    CHECK_EQ(comparable(started->exePath), comparable(utf8(copy)));

    // Every entry's session flag says what the system says of its session.
    for (const auto &process : processes) {
        Row row(process.exeName);
        DWORD session = 0;
        const bool known = ProcessIdToSessionId(process.pid, &session);
        CHECK_EQ(process.sameAccount, known && session == ownSession);
        CHECK(process.exePath.find('\\') == std::string::npos);
        if (!known || session != ownSession)
            std::printf("another session: %s (%lu)\n", process.exeName.c_str(), static_cast<unsigned long>(session));
    }
}

TEST_CASE(knownFoldersAreExistingFoldersInForwardSlashForm)
{
    using platform::KnownFolder;
    const std::vector<std::pair<const char *, KnownFolder>> folders = {
        {"Downloads", KnownFolder::Downloads},         {"RoamingAppData", KnownFolder::RoamingAppData},
        {"ProgramFiles", KnownFolder::ProgramFiles},   {"CommonDesktop", KnownFolder::CommonDesktop},
        {"CommonPrograms", KnownFolder::CommonPrograms}, {"UserDesktop", KnownFolder::UserDesktop},
        {"UserPrograms", KnownFolder::UserPrograms},
    };
    for (const auto &folder : folders) {
        Row row(folder.first);
        const std::string path = system().knownFolder(folder.second);
        CHECK(!path.empty());
        CHECK(path.find('\\') == std::string::npos);
        CHECK(path.empty() || path.back() != '/');
        CHECK(folderExists(wide(path)));
    }
    // Per-user and all-users folders are different places.
    CHECK(system().knownFolder(KnownFolder::UserDesktop)
          != system().knownFolder(KnownFolder::CommonDesktop));
    CHECK(system().knownFolder(KnownFolder::UserPrograms)
          != system().knownFolder(KnownFolder::CommonPrograms));
}

TEST_CASE(tempFolderIsTheLongFormWithATrailingSlash)
{
    // Point TMP at the short (8.3) form of a folder with a long name: the long form comes back.
    const std::wstring longFolder = freshFolder(L"Temporary Folder With A Long Name");
    wchar_t shortForm[MAX_PATH + 1] = {};
    const DWORD shortLength = GetShortPathNameW(longFolder.c_str(), shortForm, MAX_PATH + 1);
    REQUIRE(shortLength > 0 && shortLength <= MAX_PATH);
    CHECK(std::wstring(shortForm) != longFolder);  // the system made a short name

    wchar_t saved[MAX_PATH + 1] = {};
    const DWORD savedLength = GetEnvironmentVariableW(L"TMP", saved, MAX_PATH + 1);
    SetEnvironmentVariableW(L"TMP", shortForm);
    const std::string temp = system().tempFolder();
    SetEnvironmentVariableW(L"TMP", savedLength ? saved : nullptr);

    std::string expected = utf8(longFolder) + "/";
    std::replace(expected.begin(), expected.end(), '\\', '/');
    CHECK_EQ(temp, expected);

    const std::string normal = system().tempFolder();
    CHECK(!normal.empty() && normal.back() == '/');
    CHECK(folderExists(wide(normal)));
}

TEST_CASE(driveC)
{
    const auto roots = system().driveRoots();
    CHECK(std::find(roots.begin(), roots.end(), "C:/") != roots.end());
    for (const auto &root : roots) {
        Row row(root);
        CHECK(root.size() == 3 && root[1] == ':' && root[2] == '/');
    }

    // The root in the forms callers pass it: with "/", with "\\", and bare.
    for (const char *root : {"C:/", "C:\\", "C:"}) {
        Row row(root);
        CHECK(system().freeBytes(root) > 0);
        CHECK(system().driveType(root) == platform::DriveType::Fixed);
    }

    // A drive letter that is not in use.
    std::string unused;
    for (char letter = 'Z'; letter > 'C' && unused.empty(); --letter) {
        const std::string root = std::string(1, letter) + ":/";
        if (std::find(roots.begin(), roots.end(), root) == roots.end())
            unused = root;
    }
    REQUIRE(!unused.empty());
    Row row(unused);
    CHECK_EQ(system().freeBytes(unused), std::int64_t(-1));
    CHECK(system().driveType(unused) == platform::DriveType::NoRootDir);
}

WINTEST_MAIN()
