/*
 * Wraps the Win32 wide-character calls the tests need for paths, files and child processes, with
 * UTF-8 conversions at the edges. A typical test makes a folder with freshFolder, hands a path
 * inside it to a child through the environment runProgram sets, and reads the child's result back
 * once it has ended. Failed system calls mostly come back as false or nullopt, so the calling test
 * decides what they mean. runProgram briefly changes this process's own environment, so calls must
 * not overlap on different threads.
 */
#include "support.h"

#include <fstream>
#include <iterator>

namespace wintest {

std::wstring wide(const std::string &text)
{
    // The conversion call rejects a length of 0, so empty text is answered here.
    if (text.empty())
        return {};
    // The first call only measures. With an explicit length no terminator is counted: the four
    // UTF-8 bytes of U+1F600 give 2 UTF-16 units.
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring result(std::size_t(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), &result[0], length);
    return result;
}

std::string utf8(const std::wstring &text)
{
    if (text.empty())
        return {};
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string result(std::size_t(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), &result[0], length, nullptr,
                        nullptr);
    return result;
}

std::wstring programFolder()
{
    wchar_t path[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
    std::wstring folder(path, length);
    // Cuts before the last backslash: "C:\t\a.exe" gives "C:\t".
    return folder.substr(0, folder.find_last_of(L'\\'));
}

std::wstring fixtureFolder()
{
    return programFolder() + L"\\fixtures";
}

std::wstring childProgram()
{
    return programFolder() + L"\\mirova_win_child.exe";
}

std::wstring freshFolder(const std::wstring &label)
{
    // Process ids repeat across wine sessions, so a folder of an earlier run may exist: take the
    // next number until the folder is new.
    static int counter = 0;
    wchar_t temp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, temp);
    for (;;) {
        // GetTempPathW ends its result with a backslash, so none is added here. The counter moves
        // on at each try, which keeps two folders with the same label apart.
        const std::wstring path = std::wstring(temp) + L"mirova-wintest-"
            + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter) + L"-"
            + label;
        if (CreateDirectoryW(path.c_str(), nullptr))
            return path;
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            return path;  // the caller's first use of it fails and says so
    }
}

bool fileExists(const std::wstring &path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool folderExists(const std::wstring &path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // INVALID_FILE_ATTRIBUTES has all bits set, so without the first test a missing path would
    // pass for a folder.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::optional<std::string> readFile(const std::wstring &path)
{
    // Sharing write access lets the open succeed while another handle still has the file open for
    // writing.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    std::string content;
    char buffer[4096];
    DWORD read = 0;
    // At the end of the file ReadFile succeeds with 0 bytes, which ends the loop.
    while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0)
        content.append(buffer, read);
    CloseHandle(file);
    return content;
}

bool writeFile(const std::wstring &path, const std::string &content)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const BOOL ok = WriteFile(file, content.data(), DWORD(content.size()), &written, nullptr);
    CloseHandle(file);
    // A short write counts as a failure too.
    return ok && written == content.size();
}

bool waitForFile(const std::wstring &path, DWORD timeoutMs)
{
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    // The file is looked for before the clock is read, so one that already exists gives true even
    // with a timeout of 0. Only the name is tested, not whether its writer has finished.
    while (!fileExists(path)) {
        if (GetTickCount64() > deadline)
            return false;
        Sleep(50);
    }
    return true;
}

std::optional<DWORD> runProgram(const std::wstring &program, const std::wstring &commandLine,
                                const std::vector<std::pair<std::wstring, std::wstring>> &env,
                                DWORD timeoutMs)
{
    // CreateProcessW gets no environment block below, so the child inherits these values from this
    // process.
    for (const auto &variable : env)
        SetEnvironmentVariableW(variable.first.c_str(), variable.second.c_str());
    std::wstring line = commandLine;  // CreateProcessW may write into it
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(program.c_str(), &line[0], nullptr, nullptr, FALSE, 0,
                                        nullptr, nullptr, &startup, &process);
    // Removed whether or not the start worked, so the next child doesn't inherit them. A variable
    // that was set before the call ends up unset, not restored.
    for (const auto &variable : env)
        SetEnvironmentVariableW(variable.first.c_str(), nullptr);
    if (!started)
        return std::nullopt;
    std::optional<DWORD> result;
    if (WaitForSingleObject(process.hProcess, timeoutMs) == WAIT_OBJECT_0) {
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        result = code;
    } else {
        // The exit code given here is not reported: result stays empty after a timeout.
        TerminateProcess(process.hProcess, 1);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return result;
}

std::optional<std::vector<std::string>> readReportedArguments(const std::wstring &path)
{
    const auto content = readFile(path);
    if (!content)
        return std::nullopt;
    // "<byte count>:<bytes>\n" per argument
    std::vector<std::string> arguments;
    std::size_t at = 0;
    while (at < content->size()) {
        const auto colon = content->find(':', at);
        if (colon == std::string::npos)
            return std::nullopt;
        const std::size_t length = std::stoul(content->substr(at, colon - at));
        // The bytes and their line feed must both be there: "3:ab\n" needs 6 characters but has 5,
        // so a cut-off report gives nullopt.
        if (colon + 1 + length + 1 > content->size())
            return std::nullopt;
        arguments.push_back(content->substr(colon + 1, length));
        // Stepping by the count lets an argument hold colons or line feeds. In "1:a\n0:\n" the
        // first record moves at from 0 to 4, the second, an empty argument, to 7, the end.
        at = colon + 1 + length + 1;
    }
    return arguments;
}

}  // namespace wintest
