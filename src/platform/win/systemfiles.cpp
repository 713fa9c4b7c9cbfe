/*
 * Builds full paths under the folders that Windows reports, loads libraries through such a path
 * and turns system error codes into text; a folder that cannot be read gives an empty path, which
 * stops the load.
 */
#include "platform/win/systemfiles.h"

#include "platform/win/widestring.h"

#include <vector>

namespace platform {
namespace win {

namespace {

std::wstring folderPlus(UINT (WINAPI *folder)(LPWSTR, UINT), const wchar_t *fileName)
{
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    UINT length = folder(buffer.data(), static_cast<UINT>(buffer.size()));
    if (length >= buffer.size()) {
        // A buffer that is too small makes the call return the size it needs, terminator included:
        // a return of 300 leads to a second call with 301 characters.
        buffer.resize(length + 1);
        length = folder(buffer.data(), static_cast<UINT>(buffer.size()));
    }
    if (length == 0 || length >= buffer.size())
        return {};
    std::wstring path(buffer.data(), length);
    // A drive root such as "C:\" already ends in a backslash.
    if (path.back() != L'\\')
        path += L'\\';
    return path + fileName;
}

}  // namespace

HMODULE systemLibrary(const wchar_t *fileName)
{
    const std::wstring path = folderPlus(GetSystemDirectoryW, fileName);
    if (path.empty())
        return nullptr;
    return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

std::wstring windowsFolderProgram(const wchar_t *fileName)
{
    return folderPlus(GetWindowsDirectoryW, fileName);
}

std::wstring systemTempFolder()
{
    return folderPlus(GetSystemWindowsDirectoryW, L"Temp\\");
}

std::string systemErrorText(DWORD code)
{
    wchar_t *text = nullptr;
    // The system allocates the text, hence the pointer's address passed as the buffer and the
    // LocalFree below. Inserts such as %1 stay unexpanded because no arguments are given.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    std::string reason = length ? toUtf8(text, length) : std::string();
    if (text)
        LocalFree(text);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' '))
        reason.pop_back();
    return reason.empty() ? "system error " + std::to_string(code) : reason;
}

}  // namespace win
}  // namespace platform
