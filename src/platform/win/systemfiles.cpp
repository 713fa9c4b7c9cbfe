#include "platform/win/systemfiles.h"

#include <vector>

namespace platform {
namespace win {

namespace {

std::wstring folderPlus(UINT (WINAPI *folder)(LPWSTR, UINT), const wchar_t *fileName)
{
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    UINT length = folder(buffer.data(), static_cast<UINT>(buffer.size()));
    if (length >= buffer.size()) {
        buffer.resize(length + 1);
        length = folder(buffer.data(), static_cast<UINT>(buffer.size()));
    }
    if (length == 0 || length >= buffer.size())
        return {};
    std::wstring path(buffer.data(), length);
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

}  // namespace win
}  // namespace platform
