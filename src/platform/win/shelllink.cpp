#include "platform/win/shelllink.h"

#include <windows.h>
#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>

#include <random>
#include <string>

#include "platform/exclusivefile.h"
#include "platform/win/widestring.h"

namespace platform {
namespace win {

namespace {

// COM for the calling thread for the length of one call. A thread that already runs COM in the
// other apartment model keeps it; the shell link object works in both.
class ComScope {
public:
    ComScope() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComScope()
    {
        // S_FALSE (COM already running in this model) counts as success and needs its
        // CoUninitialize too; RPC_E_CHANGED_MODE added no reference, so it must not be balanced.
        if (SUCCEEDED(result_))
            CoUninitialize();
    }
    bool usable() const { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }

private:
    HRESULT result_;
};

template <typename T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(const ComPtr &) = delete;
    ComPtr &operator=(const ComPtr &) = delete;
    ~ComPtr()
    {
        if (pointer_)
            pointer_->Release();
    }
    T *operator->() const { return pointer_; }
    T *get() const { return pointer_; }
    void **receive() { return reinterpret_cast<void **>(&pointer_); }

private:
    T *pointer_ = nullptr;
};

bool endsWithLnk(const std::wstring &path)
{
    // The length test comes first, as the pointer arithmetic would otherwise start before the
    // string.
    return path.size() >= 4 && _wcsicmp(path.c_str() + path.size() - 4, L".lnk") == 0;
}

}  // namespace

bool writeShellLink(const std::string &target, const std::string &linkPath)
{
    const auto wideTarget = toWide(target);
    const auto wideLink = toWide(linkPath);
    if (!wideTarget || !wideLink || wideTarget->empty() || wideLink->empty())
        return false;
    const std::wstring targetPath = withBackslashes(*wideTarget);
    std::wstring linkFile = withBackslashes(*wideLink);
    if (!endsWithLnk(linkFile))
        linkFile += L".lnk";

    ComScope com;
    if (!com.usable())
        return false;
    ComPtr<IShellLinkW> link;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                link.receive())))
        return false;
    if (FAILED(link->SetPath(targetPath.c_str())))
        return false;
    const auto folderEnd = targetPath.find_last_of(L'\\');
    if (folderEnd != std::wstring::npos)
        link->SetWorkingDirectory(targetPath.substr(0, folderEnd).c_str());

    ComPtr<IPersistFile> file;
    if (FAILED(link->QueryInterface(IID_IPersistFile, file.receive())))
        return false;
    // Saving opens the name and follows a symbolic link there: the link is written under a new
    // name of its own beside it and then takes the link's name, which replaces whatever has it as
    // a name (a link there keeps what it points to untouched), as the Linux shortcut does.
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::wstring temporary = linkFile + L".new-" + std::to_wstring(random()) + L".lnk";
        if (GetFileAttributesW(temporary.c_str()) != INVALID_FILE_ATTRIBUTES)
            continue;
        if (FAILED(file->Save(temporary.c_str(), TRUE)))
            return false;
        if (replaceWith(toUtf8(temporary), toUtf8(linkFile), nullptr))
            return true;
        DeleteFileW(temporary.c_str());
        return false;
    }
    return false;
}

}  // namespace win
}  // namespace platform
