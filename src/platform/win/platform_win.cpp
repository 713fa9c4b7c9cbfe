// The Windows implementation of the platform layer: UTF-8 at the interface, UTF-16 towards the
// Win32 services. The registry, version resources and shell links live in win/.
#include "platform/platform.h"

#include <windows.h>
#include <knownfolders.h>
#include <shellapi.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <vector>

#include "platform/win/registry.h"
#include "platform/win/runlock.h"
#include "platform/win/shelllink.h"
#include "platform/win/systemfiles.h"
#include "platform/win/versioninfo.h"
#include "platform/win/widestring.h"

namespace platform {
namespace {

using win::toUtf8;
using win::toWide;
using win::withBackslashes;
using win::withForwardSlashes;

// A folder path for the interface: "/" separators, no trailing separator except after a drive.
std::string folderText(const std::wstring &path)
{
    std::string text = withForwardSlashes(toUtf8(path));
    while (text.size() > 3 && text.back() == '/')
        text.pop_back();
    return text;
}

// A drive root for the volume services: "\\" separators and the trailing "\\" they require.
std::optional<std::wstring> rootArgument(const std::string &root)
{
    auto wide = toWide(root);
    if (!wide || wide->empty())
        return std::nullopt;
    std::wstring path = withBackslashes(*wide);
    if (path.back() != L'\\')
        path += L'\\';
    return path;
}

int specialFolderId(KnownFolder folder)
{
    switch (folder) {
    case KnownFolder::RoamingAppData: return CSIDL_APPDATA;
    case KnownFolder::ProgramFiles: return CSIDL_PROGRAM_FILES;
    case KnownFolder::CommonDesktop: return CSIDL_COMMON_DESKTOPDIRECTORY;
    case KnownFolder::CommonPrograms: return CSIDL_COMMON_PROGRAMS;
    case KnownFolder::UserDesktop: return CSIDL_DESKTOPDIRECTORY;
    case KnownFolder::UserPrograms: return CSIDL_PROGRAMS;
    case KnownFolder::Downloads: break;
    }
    return -1;
}

// The full image path of a process, "/" separators; empty when the process cannot be opened for
// the limited query (a protected process, one that has ended).
std::string imagePath(DWORD pid)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process)
        return {};
    std::vector<wchar_t> buffer(32768);
    DWORD length = static_cast<DWORD>(buffer.size());
    const bool read = QueryFullProcessImageNameW(process, 0, buffer.data(), &length) != 0;
    CloseHandle(process);
    if (!read || length == 0)
        return {};
    return withForwardSlashes(toUtf8(std::wstring(buffer.data(), length)));
}

class WindowsPlatform final : public Platform {
public:
    std::optional<std::vector<std::string>> commandLineArguments() const override
    {
        int count = 0;
        LPWSTR *arguments = CommandLineToArgvW(GetCommandLineW(), &count);
        if (!arguments)
            return std::nullopt;
        std::vector<std::string> result;
        for (int i = 0; i < count; ++i)
            result.push_back(toUtf8(arguments[i], wcslen(arguments[i])));
        LocalFree(arguments);
        return result;
    }

    std::vector<ProcessEntry> processes() const override
    {
        HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        if (snapshot == INVALID_HANDLE_VALUE)
            return {};
        DWORD ownSession = 0;
        const bool ownSessionKnown = ProcessIdToSessionId(GetCurrentProcessId(), &ownSession) != 0;
        std::vector<ProcessEntry> result;
        PROCESSENTRY32W entry{};
        entry.dwSize = sizeof entry;
        for (BOOL more = Process32FirstW(snapshot, &entry); more;
             more = Process32NextW(snapshot, &entry)) {
            std::wstring name(entry.szExeFile);
            const auto folderEnd = name.find_last_of(L"\\/");
            if (folderEnd != std::wstring::npos)
                name.erase(0, folderEnd + 1);
            ProcessEntry process;
            process.exeName = toUtf8(name);
            process.pid = entry.th32ProcessID;
            // A session that cannot be told is not taken for this one.
            DWORD session = 0;
            process.sameAccount = ownSessionKnown && ProcessIdToSessionId(entry.th32ProcessID, &session)
                                  && session == ownSession;
            process.exePath = imagePath(entry.th32ProcessID);
            result.push_back(process);
        }
        CloseHandle(snapshot);
        return result;
    }

    std::string knownFolder(KnownFolder folder) const override
    {
        if (folder == KnownFolder::Downloads) {
            PWSTR path = nullptr;
            std::string text;
            if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Downloads, 0, nullptr, &path)) && path)
                text = folderText(path);
            CoTaskMemFree(path);
            return text;
        }
        wchar_t path[MAX_PATH + 1] = {};
        if (!SHGetSpecialFolderPathW(nullptr, path, specialFolderId(folder), FALSE))
            return {};
        return folderText(path);
    }

    std::string tempFolder() const override
    {
        std::vector<wchar_t> shortForm(MAX_PATH + 1);
        DWORD length = GetTempPathW(static_cast<DWORD>(shortForm.size()), shortForm.data());
        if (length >= shortForm.size()) {
            shortForm.resize(length + 1);
            length = GetTempPathW(static_cast<DWORD>(shortForm.size()), shortForm.data());
        }
        if (length == 0 || length >= shortForm.size())
            return {};
        std::wstring path(shortForm.data(), length);

        std::vector<wchar_t> longForm(MAX_PATH + 1);
        DWORD longLength = GetLongPathNameW(path.c_str(), longForm.data(),
                                            static_cast<DWORD>(longForm.size()));
        if (longLength >= longForm.size()) {
            longForm.resize(longLength + 1);
            longLength = GetLongPathNameW(path.c_str(), longForm.data(),
                                          static_cast<DWORD>(longForm.size()));
        }
        // A folder that does not exist (yet) has no long form; keep the path as given.
        if (longLength > 0 && longLength < longForm.size())
            path.assign(longForm.data(), longLength);

        std::string text = withForwardSlashes(toUtf8(path));
        if (text.back() != '/')
            text += '/';
        return text;
    }

    std::vector<std::string> driveRoots() const override
    {
        std::vector<wchar_t> buffer(256);
        DWORD length = GetLogicalDriveStringsW(static_cast<DWORD>(buffer.size()), buffer.data());
        if (length >= buffer.size()) {
            buffer.resize(length + 1);
            length = GetLogicalDriveStringsW(static_cast<DWORD>(buffer.size()), buffer.data());
        }
        std::vector<std::string> roots;
        if (length == 0 || length >= buffer.size())
            return roots;
        // "C:\\", NUL, "D:\\", NUL, ..., NUL
        for (const wchar_t *root = buffer.data(); *root; root += wcslen(root) + 1) {
            std::string text = withForwardSlashes(toUtf8(root, wcslen(root)));
            if (text.back() != '/')
                text += '/';
            roots.push_back(text);
        }
        return roots;
    }

    std::int64_t freeBytes(const std::string &root) const override
    {
        const auto path = rootArgument(root);
        ULARGE_INTEGER totalFree{};
        if (!path || !GetDiskFreeSpaceExW(path->c_str(), nullptr, nullptr, &totalFree))
            return -1;
        return static_cast<std::int64_t>(totalFree.QuadPart);
    }

    DriveType driveType(const std::string &root) const override
    {
        const auto path = rootArgument(root);
        if (!path)
            return DriveType::NoRootDir;
        switch (GetDriveTypeW(path->c_str())) {
        case DRIVE_NO_ROOT_DIR: return DriveType::NoRootDir;
        case DRIVE_REMOVABLE: return DriveType::Removable;
        case DRIVE_FIXED: return DriveType::Fixed;
        case DRIVE_REMOTE: return DriveType::Remote;
        case DRIVE_CDROM: return DriveType::CdRom;
        case DRIVE_RAMDISK: return DriveType::RamDisk;
        default: return DriveType::Unknown;
        }
    }

    std::optional<RegistryValue> readRegistry(const std::string &keyPath,
                                              const std::string &valueName) const override
    {
        return win::readRegistryValue(keyPath, valueName);
    }

    bool writeRegistry(const std::string &keyPath, const std::string &valueName,
                       const RegistryValue &value) override
    {
        return win::writeRegistryValue(keyPath, valueName, value);
    }

    bool removeRegistryValue(const std::string &keyPath, const std::string &valueName) override
    {
        return win::removeRegistryValue(keyPath, valueName);
    }

    std::vector<std::string> registrySubkeys(const std::string &keyPath) const override
    {
        return win::registrySubkeyNames(keyPath);
    }

    std::vector<RegistryEntry> listRegistry(const std::string &keyPath) const override
    {
        return win::listRegistryTree(keyPath);
    }

    void notifyAssociationsChanged(bool idList) override
    {
        SHChangeNotify(SHCNE_ASSOCCHANGED, idList ? SHCNF_IDLIST : SHCNF_FLUSHNOWAIT, nullptr,
                       nullptr);
    }

    std::uint32_t startElevated(const std::string &program, const std::string &parameters) override
    {
        const auto file = toWide(program);
        const auto text = toWide(parameters);
        // Only a full path: a bare name would be looked up through the search path, and what is
        // found there would run with administrator rights.
        if (!file || !text || !win::isAbsolutePath(withBackslashes(*file)))
            return ERROR_INVALID_PARAMETER;
        SetLastError(ERROR_SUCCESS);
        const auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(
            nullptr, L"runas", withBackslashes(*file).c_str(), text->c_str(), nullptr,
            SW_SHOWNORMAL));
        const DWORD lastError = GetLastError();
        // A start that was requested is a success whatever error an inner call left behind.
        if (result > 32)
            return 0;
        if (lastError != ERROR_SUCCESS)
            return lastError;
        // No last error: the shell's own code (its small codes match the system's where they
        // overlap), never 0 and never the "declined" code.
        return result > 0 ? static_cast<std::uint32_t>(result) : ERROR_OUTOFMEMORY;
    }

    LaunchResult startAsDesktopUser(const std::string &program) override
    {
        const auto file = toWide(program);
        // A double quote would end the quoted path and let the rest become further arguments.
        if (!file || file->empty() || file->find(L'"') != std::wstring::npos)
            return LaunchResult::Failed;
        // explorer.exe hands the start to the running shell of the desktop, which runs it as the
        // signed-in user without this process's rights. With no shell window on this desktop (the
        // system account, a service's session, a desktop whose shell has ended) the explorer.exe
        // started here would itself carry those rights and give them to the program, which may
        // lie in a folder an ordinary account can replace: it is not started at all.
        if (hasAdministratorRights() && !GetShellWindow())
            return LaunchResult::NoDesktopUser;
        const std::wstring explorer = win::windowsFolderProgram(L"explorer.exe");
        if (explorer.empty())
            return LaunchResult::Failed;
        const std::wstring argument = L"\"" + withBackslashes(*file) + L"\"";
        const auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(
            nullptr, nullptr, explorer.c_str(), argument.c_str(), nullptr, SW_SHOWNORMAL));
        return result > 32 ? LaunchResult::Started : LaunchResult::Failed;
    }

    bool registerLibrary(const std::string &path, bool *hadExport) override
    {
        if (hadExport)
            *hadExport = false;
        const auto wide = toWide(path);
        if (!wide)
            return false;
        const std::wstring file = withBackslashes(*wide);
        // Only a full path: a bare name would be looked up through the search order.
        if (!win::isAbsolutePath(file))
            return false;
        // The library's own dependencies come from its folder and System32, never from the
        // installer's folder.
        HMODULE library = LoadLibraryExW(
            file.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!library && GetLastError() == ERROR_INVALID_PARAMETER) {
            // Windows 7 without the search-flags update.
            library = LoadLibraryExW(file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        }
        if (!library)
            return false;
        using RegisterFn = HRESULT(STDAPICALLTYPE *)();
        const auto registerServer = reinterpret_cast<RegisterFn>(
            reinterpret_cast<void *>(GetProcAddress(library, "DllRegisterServer")));
        if (registerServer) {
            if (hadExport)
                *hadExport = true;
            registerServer();
        }
        FreeLibrary(library);
        return true;
    }

    std::string fileVersion(const std::string &path) const override
    {
        return win::fileVersionText(path);
    }

    bool createShortcut(const std::string &target, const std::string &linkPath) override
    {
        return win::writeShellLink(target, linkPath);
    }

    RunLockResult acquireRunLock(unsigned waitMs) override
    {
        return win::acquireRunMutex(waitMs);
    }

    bool hasAdministratorRights() const override
    {
        // An elevated token: the administrator consented (or the process was started elevated).
        HANDLE token = nullptr;
        if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
            TOKEN_ELEVATION elevation{};
            DWORD size = 0;
            const bool elevated = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size)
                                  && elevation.TokenIsElevated != 0;
            CloseHandle(token);
            if (elevated)
                return true;
        }
        // The Administrators group enabled in the token: the system account, or an administrator
        // without user account control. In a restricted token the group is for denying only, and
        // CheckTokenMembership does not count it.
        SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
        PSID administrators = nullptr;
        if (!AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0,
                                      0, 0, 0, 0, &administrators))
            return false;
        BOOL member = FALSE;
        const bool checked = CheckTokenMembership(nullptr, administrators, &member);
        FreeSid(administrators);
        return checked && member;
    }
};

}  // namespace

Platform &systemPlatform()
{
    static WindowsPlatform platform;
    return platform;
}

}  // namespace platform
