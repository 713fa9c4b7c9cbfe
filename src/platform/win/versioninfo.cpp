/*
 * Reads the version text of a file through three functions fetched from version.dll at run time.
 * The first request loads the library, and later ones share the same function table. Each request
 * copies the version resource into a local block, takes a language and code page from it, and uses
 * them to name the string it converts to UTF-8. A step that fails ends the request with an empty
 * text.
 */
#include "platform/win/versioninfo.h"

#include <windows.h>

#include <cwchar>
#include <vector>

#include "platform/win/systemfiles.h"
#include "platform/win/widestring.h"

namespace platform {
namespace win {

namespace {

// version.dll is not one of the libraries the loader always takes from System32, so it is not
// linked at build time (the loader would look beside the executable first) but loaded here by
// its full path.
struct VersionApi {
    using SizeFn = DWORD(WINAPI *)(LPCWSTR, LPDWORD);
    using InfoFn = BOOL(WINAPI *)(LPCWSTR, DWORD, DWORD, LPVOID);
    using QueryFn = BOOL(WINAPI *)(LPCVOID, LPCWSTR, LPVOID *, PUINT);
    SizeFn size = nullptr;
    InfoFn info = nullptr;
    QueryFn query = nullptr;

    VersionApi()
    {
        HMODULE library = systemLibrary(L"version.dll");
        if (!library)
            return;
        size = reinterpret_cast<SizeFn>(
            reinterpret_cast<void *>(GetProcAddress(library, "GetFileVersionInfoSizeW")));
        info = reinterpret_cast<InfoFn>(
            reinterpret_cast<void *>(GetProcAddress(library, "GetFileVersionInfoW")));
        query = reinterpret_cast<QueryFn>(
            reinterpret_cast<void *>(GetProcAddress(library, "VerQueryValueW")));
    }
    // False when the library did not load or lacks one of the functions, so it is tested before
    // the pointers are used.
    bool ready() const { return size && info && query; }
};

const VersionApi &versionApi()
{
    // Built once, at the first call, so a failed load is not tried again. The library is not
    // freed, which keeps the pointers valid.
    static const VersionApi api;
    return api;
}

}  // namespace

std::string fileVersionText(const std::string &path)
{
    const VersionApi &api = versionApi();
    const auto wide = toWide(path);
    if (!api.ready() || !wide || wide->empty())
        return {};
    const std::wstring file = withBackslashes(*wide);

    DWORD ignored = 0;
    const DWORD size = api.size(file.c_str(), &ignored);
    if (size == 0)
        return {};
    std::vector<BYTE> block(size + 1);
    if (!api.info(file.c_str(), 0, size, block.data()))
        return {};

    struct Translation {
        WORD language;
        WORD codePage;
    };
    // The queries hand back pointers into block, not copies: block has to outlive both table and
    // text.
    void *table = nullptr;
    UINT tableBytes = 0;
    if (!api.query(block.data(), L"\\VarFileInfo\\Translation", &table, &tableBytes)
        || tableBytes < sizeof(Translation))
        return {};
    const auto *first = static_cast<const Translation *>(table);

    wchar_t subBlock[64];
    // Language 0x0409 with code page 0x04b0 gives "\StringFileInfo\040904b0\FileVersion", 36
    // characters plus the terminator.
    std::swprintf(subBlock, sizeof subBlock / sizeof subBlock[0],
                  L"\\StringFileInfo\\%04x%04x\\FileVersion", first->language, first->codePage);
    void *text = nullptr;
    UINT length = 0;
    if (!api.query(block.data(), subBlock, &text, &length) || !text || length == 0)
        return {};
    const auto *chars = static_cast<const wchar_t *>(text);
    // The length counts the terminator when there is one.
    std::size_t count = length;
    while (count > 0 && chars[count - 1] == L'\0')
        --count;
    return toUtf8(chars, count);
}

}  // namespace win
}  // namespace platform
