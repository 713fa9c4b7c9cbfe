#pragma once

// The access lists the platform layer gives the folders it makes and the rights its checks look
// for, shared by the private folder, the install folder's checks and the sweep of leftovers: who
// counts as an administrator, whether anyone else holds a right to change a file or folder, and
// where the root of an absolute path ends (the top of every walk up a path).

#include <windows.h>

#include <string>
#include <vector>

namespace platform {
namespace win {

// Full control for SYSTEM and the Administrators group, for the folder and everything below it;
// "P" protects the list from the parent's inheritable entries (the Temp folder lets users add).
constexpr wchar_t kPrivateAccess[] = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
// The install folders a run with administrator rights makes: the same, and read and execute
// (0x1200a9: read data, attributes and extended attributes, list, traverse, synchronize) for
// Users, so that every account can run what is installed but none can change it.
constexpr wchar_t kAdministratorFolderAccess[] = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";

// The rights that let an account change a file's bytes, its name or who may do so.
constexpr ACCESS_MASK kFileChangeRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | DELETE | WRITE_DAC
                                          | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL | MAXIMUM_ALLOWED;
// The same for a folder: add files or folders (FILE_ADD_FILE and FILE_ADD_SUBDIRECTORY are the
// write and append bits), delete or rename what it holds, be renamed itself.
constexpr ACCESS_MASK kFolderChangeRights = kFileChangeRights | FILE_DELETE_CHILD;
// A folder further up: whoever may rename it (or what it holds) may put another folder in the
// place of the one below.
constexpr ACCESS_MASK kAncestorChangeRights = DELETE | FILE_DELETE_CHILD | WRITE_DAC | WRITE_OWNER | GENERIC_ALL
                                              | MAXIMUM_ALLOWED;

// SYSTEM, the Administrators group, TrustedInstaller; with `withOwnAccount` also the account this
// process runs as, as the effective user counts on Linux: the account of the elevated copy is
// an administrator's, and what it owns is the administrators' own.
class AdministratorSids {
public:
    explicit AdministratorSids(bool withOwnAccount = false);
    ~AdministratorSids();
    AdministratorSids(const AdministratorSids &) = delete;
    AdministratorSids &operator=(const AdministratorSids &) = delete;

    bool contains(PSID sid) const;

private:
    void addOwnAccount();

    std::vector<PSID> sids_;
};

// The owner of `path` is an administrator and its access list grants none of `rights` to anyone
// else. Entries that only pass on to new children (inherit-only) do not apply to the object.
bool onlyAdministratorsHold(const std::wstring &path, ACCESS_MASK rights, const AdministratorSids &administrators,
                            std::string *reason);

// The length of the root of an absolute path: 3 for "X:\", up to the backslash after the share
// for "\\server\share\"; 0 when there is none.
std::size_t rootLength(const std::wstring &path);

}  // namespace win
}  // namespace platform
