#include "platform/exclusivefile.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdint>
#include <optional>

#include "platform/win/systemfiles.h"
#include "platform/win/widestring.h"

namespace platform {

namespace {

void setReason(std::string *error, DWORD code)
{
    if (error)
        *error = win::systemErrorText(code);
}

std::optional<std::wstring> nativePath(const std::string &path)
{
    const std::optional<std::wstring> wide = win::toWide(path);
    if (!wide || wide->empty())
        return std::nullopt;
    return win::withBackslashes(*wide);
}

}  // namespace

PathKind pathKind(const std::string &path)
{
    const std::optional<std::wstring> native = nativePath(path);
    if (!native)
        return PathKind::Other;
    const DWORD attributes = GetFileAttributesW(native->c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD code = GetLastError();
        return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? PathKind::Missing : PathKind::Other;
    }
    // Symbolic links and junctions are reparse points, and so are the other kinds whose content
    // is somewhere else (cloud placeholders, for instance): none of them is a file of this run.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return PathKind::Link;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return PathKind::Folder;
    if (attributes & FILE_ATTRIBUTE_DEVICE)
        return PathKind::Other;
    // The link count needs a handle; opened for its attributes only and without following a
    // reparse point that may have appeared since.
    const HANDLE file = CreateFileW(native->c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return PathKind::Other;
    BY_HANDLE_FILE_INFORMATION information{};
    const bool known = GetFileInformationByHandle(file, &information) != 0;
    CloseHandle(file);
    if (!known || (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return known ? PathKind::Link : PathKind::Other;
    return information.nNumberOfLinks > 1 ? PathKind::HardLinkedFile : PathKind::PlainFile;
}

// A C run-time descriptor that owns the handle from here on (binary, since no _O_TEXT is given);
// -1 with the handle closed when none is left.
int descriptorOwning(HANDLE file, std::string *error)
{
    const int descriptor = _open_osfhandle(reinterpret_cast<std::intptr_t>(file), 0);
    if (descriptor < 0) {
        setReason(error, ERROR_TOO_MANY_OPEN_FILES);
        CloseHandle(file);
    }
    return descriptor;
}

int createNewFile(const std::string &path, std::string *error)
{
    const std::optional<std::wstring> native = nativePath(path);
    if (!native) {
        setReason(error, ERROR_INVALID_NAME);
        return -1;
    }
    // CREATE_NEW fails for any existing name; with FILE_FLAG_OPEN_REPARSE_POINT a symbolic link or
    // junction there counts as that name itself and is never followed to its target. Readers may
    // look at the file while it is written; nobody may write or delete it meanwhile. No security
    // attributes: the handle is not inherited by started programs.
    const HANDLE file = CreateFileW(native->c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        setReason(error, GetLastError());
        return -1;
    }
    return descriptorOwning(file, error);
}

int openExistingFile(const std::string &path, std::string *error)
{
    const std::optional<std::wstring> native = nativePath(path);
    if (!native) {
        setReason(error, ERROR_INVALID_NAME);
        return -1;
    }
    // OPEN_EXISTING with FILE_FLAG_OPEN_REPARSE_POINT opens a symbolic link or junction itself,
    // never its target; what was opened is then checked on the handle. Sharing as createNewFile.
    const HANDLE file = CreateFileW(native->c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        setReason(error, GetLastError());
        return -1;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    const bool plain = GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &information)
                       && !(information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))
                       && information.nNumberOfLinks == 1;
    if (!plain) {
        CloseHandle(file);
        if (error)
            *error = "not a plain file with one name";
        return -1;
    }
    return descriptorOwning(file, error);
}

int duplicateFile(int descriptor, std::string *error)
{
    const HANDLE original = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    if (original == INVALID_HANDLE_VALUE) {
        setReason(error, ERROR_INVALID_HANDLE);
        return -1;
    }
    // Not inheritable (the C run-time's _dup would make it so).
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), original, GetCurrentProcess(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
        setReason(error, GetLastError());
        return -1;
    }
    return descriptorOwning(copy, error);
}

bool syncFile(int descriptor, std::string *error)
{
    const HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    if (file == INVALID_HANDLE_VALUE) {
        setReason(error, ERROR_INVALID_HANDLE);
        return false;
    }
    if (!FlushFileBuffers(file)) {
        setReason(error, GetLastError());
        return false;
    }
    return true;
}

void closeFile(int descriptor)
{
    if (descriptor >= 0)
        _close(descriptor);
}

bool replaceWith(const std::string &from, const std::string &to, std::string *error)
{
    const std::optional<std::wstring> source = nativePath(from);
    const std::optional<std::wstring> target = nativePath(to);
    if (!source || !target) {
        setReason(error, ERROR_INVALID_NAME);
        return false;
    }
    // A rename within the volume (no MOVEFILE_COPY_ALLOWED): the entry `to` is superseded, so a
    // symbolic link or a hard link there goes as a name and its target keeps its content; a folder
    // or junction at `to` is refused (access denied).
    if (!MoveFileExW(source->c_str(), target->c_str(), MOVEFILE_REPLACE_EXISTING)) {
        setReason(error, GetLastError());
        return false;
    }
    return true;
}

}  // namespace platform
