// Shell links and shell execution: shortcuts are read back through the shell link interface, and
// the elevated start runs the child program with the installer's parameter text.
#include "platform/platform.h"
#include "support.h"
#include "testing.h"

#include <cstdio>

#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>

using namespace wintest;

namespace {

platform::Platform &system() { return platform::systemPlatform(); }

struct Resolved {
    std::wstring target;
    std::wstring workingFolder;
};

// Loads a .lnk with the shell and returns where it points.
std::optional<Resolved> resolveShortcut(const std::wstring &linkFile)
{
    std::optional<Resolved> result;
    IShellLinkW *link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void **>(&link))))
        return result;
    IPersistFile *file = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void **>(&file)))) {
        // The shell follows a link by its item-id list (wine's path field keeps only the ANSI
        // form of the path, losing letters outside the code page).
        wchar_t target[MAX_PATH * 2] = {};
        wchar_t folder[MAX_PATH * 2] = {};
        PIDLIST_ABSOLUTE items = nullptr;
        if (SUCCEEDED(file->Load(linkFile.c_str(), STGM_READ)) && SUCCEEDED(link->GetIDList(&items))
            && SHGetPathFromIDListW(items, target)
            && SUCCEEDED(link->GetWorkingDirectory(folder, MAX_PATH * 2)))
            result = Resolved{target, folder};
        CoTaskMemFree(items);
        file->Release();
    }
    link->Release();
    return result;
}

// Paths compare without regard to letter case.
std::string lowered(std::wstring path)
{
    CharLowerBuffW(&path[0], DWORD(path.size()));
    return utf8(path);
}

std::string forwardSlashes(std::wstring path)
{
    for (wchar_t &c : path)
        if (c == L'\\')
            c = L'/';
    return utf8(path);
}

}  // namespace

TEST_CASE(shortcutResolvesToItsTarget)
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const std::wstring targetFolder = freshFolder(L"Mirova Render \u6e32\u67d3");
    const std::wstring target = targetFolder + L"\\mirova_launcher.exe";
    REQUIRE(CopyFileW(childProgram().c_str(), target.c_str(), FALSE));
    const std::wstring links = freshFolder(L"Start Menu");

    struct Case {
        const char *label;
        std::wstring linkArgument;  // as passed (with "/" separators)
        std::wstring linkFile;      // the file that must appear
    };
    const std::vector<Case> cases = {
        {"plain name", links + L"\\Mirova Render.lnk", links + L"\\Mirova Render.lnk"},
        {"non-ASCII name", links + L"\\\u7c73\u6d1b\u74e6\u6e32\u67d3.lnk",
         links + L"\\\u7c73\u6d1b\u74e6\u6e32\u67d3.lnk"},
        {"suffix added when missing", links + L"\\Mirova Render Dev", links + L"\\Mirova Render Dev.lnk"},
    };
    for (const Case &c : cases) {
        Row row(utf8(c.linkFile));
        CHECK(system().createShortcut(forwardSlashes(target), forwardSlashes(c.linkArgument)));
        CHECK(fileExists(c.linkFile));
        const auto resolved = resolveShortcut(c.linkFile);
        CHECK(resolved.has_value());
        if (resolved) {
            CHECK_EQ(lowered(resolved->target), lowered(target));
            CHECK_EQ(lowered(resolved->workingFolder), lowered(targetFolder));
        }
    }
    // A link into a folder that does not exist is a failure, not a crash.
    CHECK(!system().createShortcut(forwardSlashes(target), forwardSlashes(links + L"\\none\\x.lnk")));
    CoUninitialize();
}

TEST_CASE(elevatedStartPassesTheParameterTextAsFourArguments)
{
    const std::wstring out = freshFolder(L"elevated") + L"\\arguments.txt";
    SetEnvironmentVariableW(L"MIROVA_CHILD_MODE", L"args");
    SetEnvironmentVariableW(L"MIROVA_CHILD_OUT", out.c_str());
    const std::string parameters =
        "\"C:/Program Files/Mirova Render\" \"D:/\xe5\xb7\xa5\xe4\xbd\x9c Space\" \"1\" \"0\"";
    const std::uint32_t result = system().startElevated(forwardSlashes(childProgram()), parameters);
    SetEnvironmentVariableW(L"MIROVA_CHILD_MODE", nullptr);
    SetEnvironmentVariableW(L"MIROVA_CHILD_OUT", nullptr);

    CHECK_EQ(result, std::uint32_t(0));
    REQUIRE(waitForFile(out, 30000));
    const auto arguments = readReportedArguments(out);
    REQUIRE(arguments.has_value());
    REQUIRE(arguments->size() == 5);
    CHECK_EQ(std::vector<std::string>(arguments->begin() + 1, arguments->end()),
             (std::vector<std::string>{"C:/Program Files/Mirova Render",
                                       "D:/\xe5\xb7\xa5\xe4\xbd\x9c Space", "1", "0"}));
}

namespace {

// A shell window of this desktop for as long as it lives, as the desktop's explorer.exe makes
// one (wine's console session has none). SetShellWindow is exported by user32 but not declared.
class ShellWindow {
public:
    ShellWindow()
    {
        using SetShellWindowFn = BOOL(WINAPI *)(HWND);
        const auto setShellWindow = reinterpret_cast<SetShellWindowFn>(
            reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetShellWindow")));
        window_ = CreateWindowExW(0, L"STATIC", L"shell", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        made_ = setShellWindow && window_ && setShellWindow(window_) && GetShellWindow() == window_;
    }
    ~ShellWindow()
    {
        if (window_)
            DestroyWindow(window_);
    }
    bool made() const { return made_; }

private:
    HWND window_ = nullptr;
    bool made_ = false;
};

// Starts launcher as the desktop user with the child reporting its arguments into out.
platform::LaunchResult startReporting(const std::wstring &launcher, const std::wstring &out)
{
    SetEnvironmentVariableW(L"MIROVA_CHILD_MODE", L"args");
    SetEnvironmentVariableW(L"MIROVA_CHILD_OUT", out.c_str());
    const platform::LaunchResult result = system().startAsDesktopUser(forwardSlashes(launcher));
    SetEnvironmentVariableW(L"MIROVA_CHILD_MODE", nullptr);
    SetEnvironmentVariableW(L"MIROVA_CHILD_OUT", nullptr);
    return result;
}

}  // namespace

TEST_CASE(desktopUserStartGoesThroughExplorerWithTheQuotedPath)
{
    // The launcher's folder has a blank, a comma (explorer's own separator) and non-ASCII
    // letters: explorer must receive the path quoted, with "\\" separators, and start exactly
    // that program.
    const std::wstring launcher = freshFolder(L"Mirova Render, \u6e32\u67d3") + L"\\mirova_launcher.exe";
    REQUIRE(CopyFileW(childProgram().c_str(), launcher.c_str(), FALSE));
    const std::wstring folder = freshFolder(L"desktop");
    std::printf("desktop start: administrator rights %d, shell window %d\n", int(system().hasAdministratorRights()),
                int(GetShellWindow() != nullptr));

    // With administrator rights and no shell window to start through, explorer.exe would run the
    // program with those rights: nothing is started.
    if (system().hasAdministratorRights() && !GetShellWindow()) {
        Row row("no shell window");
        const std::wstring out = folder + L"\\refused.txt";
        CHECK_EQ(int(startReporting(launcher, out)), int(platform::LaunchResult::NoDesktopUser));
        // Nothing was handed to the shell: the call returned without starting any process.
        CHECK(!fileExists(out));
    }

    Row row("through the desktop's shell");
    ShellWindow shell;
    if (!GetShellWindow()) {
        // wine without a display makes no shell window, not even the test's own.
        std::printf("no shell window can be made here: the start through the shell is not exercised\n");
        return;
    }
    const std::wstring out = folder + L"\\arguments.txt";
    CHECK_EQ(int(startReporting(launcher, out)), int(platform::LaunchResult::Started));
    REQUIRE(waitForFile(out, 30000));
    const auto arguments = readReportedArguments(out);
    REQUIRE(arguments.has_value() && !arguments->empty());
    CHECK_EQ(lowered(wide(arguments->front())), lowered(launcher));
}

TEST_CASE(failedStartsAreNotMistakenForADeclinedPrompt)
{
    // Only 1223 keeps the first installer running; a start that cannot happen must give another
    // non-zero code.
    const std::vector<std::pair<const char *, std::string>> cases = {
        {"missing program", "C:/Mirova Nowhere/InstallWizard.exe"},
        {"not a program", forwardSlashes(fixtureFolder()) + "/no-such-file.txt"},
        // Lies in the working folder, where the search path would find it: refused all the same.
        {"bare name", "mirova_win_child.exe"},
        {"relative path", "./mirova_win_child.exe"},
    };
    for (const auto &c : cases) {
        Row row(c.first);
        const std::uint32_t result = system().startElevated(c.second, "\"a\" \"b\" \"0\" \"1\"");
        CHECK(result != 0);
        CHECK(result != platform::kErrorCancelled);
    }
    CHECK_EQ(int(system().startAsDesktopUser("C:/Mirova Render/mirova\"launcher.exe")),
             int(platform::LaunchResult::Failed));
}

WINTEST_MAIN()
