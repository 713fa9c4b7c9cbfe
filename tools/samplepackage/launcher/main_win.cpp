// The sample application's launcher for Windows, built without Qt: the same behaviour as main.cpp.
// It shows the product name, the installed version (config.ini beside it) and the workspace that
// the installer handed to the application (usr.ini in the per-user configuration folder).
//
//   mirova_launcher.exe            shows the window
//   mirova_launcher.exe --print    prints the same three lines and exits with 0
//   MIROVA_LAUNCHER_TRACE=<file>   appends the three lines to <file> (UTF-8) and exits with 0 at
//                                  once, so that a test can see that the installer started it
//
// A console program, so that --print reaches the console it was started from; a console opened
// for it alone is let go before the window shows.
#include <windows.h>

#include <cstring>
#include <string>

#include "common/process_win.h"
#include "inifile.h"
#include "platform/win/widestring.h"
#include "platform/platform.h"
#include "window_win.h"

namespace {

using sample::environmentValue;

// Text for the Win32 services; text that is not UTF-8 names nothing.
std::wstring wide(const std::string &text)
{
    return platform::win::toWide(text).value_or(std::wstring());
}

std::string utf8(const std::wstring &text)
{
    return platform::win::toUtf8(text);
}

// The folder of this program, "/" separators (as Qt's applicationDirPath).
std::string installFolder()
{
    std::wstring path = sample::moduleFileName(nullptr);
    const std::size_t separator = path.find_last_of(L"\\/");
    path.resize(separator == std::wstring::npos ? 0 : separator);
    return platform::win::withForwardSlashes(utf8(path));
}

// The whole file; empty when it cannot be read, as QSettings treats a missing file.
std::string readFile(const std::string &path)
{
    const HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    std::string data;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0)
        data.append(buffer, read);
    CloseHandle(file);
    return data;
}

void appendToFile(const std::wstring &path, const std::string &text)
{
    const HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

// UTF-16 to a console, UTF-8 to a pipe or a file.
void writeOutput(const std::string &text)
{
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    DWORD written = 0;
    if (GetConsoleMode(out, &mode)) {
        const std::wstring console = wide(text);
        WriteConsoleW(out, console.data(), static_cast<DWORD>(console.size()), &written, nullptr);
    } else {
        WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }
}

struct LaunchInfo {
    std::string product = "Mirova Render";
    std::string version;
    std::string configFolder;
    std::string workspace;

    std::string text() const
    {
        return "product: " + product + "\nversion: " + version + "\nworkspace: " + workspace + "\n";
    }
};

// The configuration folder as the installer records it in config.ini: an absolute path, a bare
// name below <roaming application data>/MirovaConfig, or (missing) the install folder itself.
std::string configFolder(const std::string &installFolder, const std::string &recorded)
{
    if (recorded.empty())
        return installFolder;
    if (recorded.find(':') != std::string::npos || recorded.front() == '/' || recorded.front() == '\\')
        return recorded;
    const std::string roaming = platform::instance().knownFolder(platform::KnownFolder::RoamingAppData);
    return roaming + "/MirovaConfig/" + recorded;
}

LaunchInfo readLaunchInfo()
{
    LaunchInfo info;
    const std::string folder = installFolder();
    const sample::IniFile config = sample::IniFile::parse(readFile(folder + "/config.ini"));
    info.version = config.value("Version/InstallerVersion");
    info.configFolder = configFolder(folder, config.value("ConfigPath/Path"));
    const sample::IniFile user = sample::IniFile::parse(readFile(info.configFolder + "/usr/usr.ini"));
    info.workspace = user.value("libPath/dir");
    if (info.workspace.empty())
        info.workspace = user.value("ShouldMig/Force");
    return info;
}

}  // namespace

int main(int argc, char *argv[])
{
    const std::wstring trace = environmentValue(L"MIROVA_LAUNCHER_TRACE");
    bool print = false;
    for (int i = 1; i < argc; ++i)
        print = print || std::strcmp(argv[i], "--print") == 0;

    const LaunchInfo info = readLaunchInfo();
    if (print || !trace.empty()) {
        if (!trace.empty())
            appendToFile(trace, info.text());
        if (print)
            writeOutput(info.text());
        return 0;
    }

    DWORD processes[2] = {};
    if (GetConsoleProcessList(processes, 2) == 1)
        FreeConsole();
    return sample::showLaunchWindow(wide(info.product), wide("Version " + info.version),
                                    wide("Workspace: " + info.workspace));
}
