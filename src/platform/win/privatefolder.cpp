#include "platform/privatefolder.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <random>
#include <vector>

#include "platform/win/systemfiles.h"
#include "platform/win/widestring.h"

namespace platform {

namespace {

// Full control for SYSTEM and the Administrators group, for the folder and everything below it;
// "P" protects the list from the parent's inheritable entries (the Temp folder lets users add).
constexpr wchar_t kPrivateAccess[] = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

std::wstring randomName()
{
    std::random_device source;  // the system's random numbers (rand_s) with this run-time
    static const wchar_t digits[] = L"0123456789abcdef";
    std::wstring name = L"mirova-private-";
    for (int i = 0; i < 4; ++i) {
        const unsigned value = source();
        for (int shift = 28; shift >= 0; shift -= 4)
            name += digits[(value >> shift) & 0xF];
    }
    return name;
}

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

// SYSTEM, the Administrators group, TrustedInstaller.
class AdministratorSids {
public:
    AdministratorSids()
    {
        for (const wchar_t *text : {L"S-1-5-18", L"S-1-5-32-544",
                                    L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"}) {
            PSID sid = nullptr;
            if (ConvertStringSidToSidW(text, &sid))
                sids_.push_back(sid);
        }
    }
    ~AdministratorSids()
    {
        for (PSID sid : sids_)
            LocalFree(sid);
    }
    AdministratorSids(const AdministratorSids &) = delete;
    AdministratorSids &operator=(const AdministratorSids &) = delete;

    bool contains(PSID sid) const
    {
        for (PSID own : sids_) {
            if (IsValidSid(sid) && EqualSid(own, sid))
                return true;
        }
        return false;
    }

private:
    std::vector<PSID> sids_;
};

std::string sidText(PSID sid)
{
    wchar_t *text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text))
        return "an unreadable account";
    const std::string result = win::toUtf8(text);
    LocalFree(text);
    return result;
}

// The owner of `path` is an administrator and its access list grants none of `rights` to anyone
// else. Entries that only pass on to new children (inherit-only) do not apply to the object.
bool onlyAdministratorsHold(const std::wstring &path, ACCESS_MASK rights, const AdministratorSids &administrators,
                            std::string *reason)
{
    const std::string shown = win::withForwardSlashes(win::toUtf8(path));
    PSID owner = nullptr;
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD status = GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT,
                                               OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                                               nullptr, &acl, nullptr, &descriptor);
    if (status != ERROR_SUCCESS) {
        if (reason)
            *reason = shown + ": " + win::systemErrorText(status);
        return false;
    }
    std::string problem;
    if (!owner || !administrators.contains(owner)) {
        // The owner may always rewrite the access list.
        problem = shown + " belongs to " + (owner ? sidText(owner) : std::string("nobody"));
    } else if (!acl) {
        problem = shown + " has no access list (everyone may do anything)";
    } else {
        for (DWORD i = 0; i < acl->AceCount && problem.empty(); ++i) {
            ACE_HEADER *header = nullptr;
            if (!GetAce(acl, i, reinterpret_cast<void **>(&header))) {
                problem = shown + ": unreadable access list";
                break;
            }
            if (header->AceFlags & INHERIT_ONLY_ACE)
                continue;
            switch (header->AceType) {
            case ACCESS_ALLOWED_ACE_TYPE:
            case ACCESS_ALLOWED_CALLBACK_ACE_TYPE: {
                // Both start with the header, the mask and the account.
                auto *ace = reinterpret_cast<ACCESS_ALLOWED_ACE *>(header);
                PSID sid = &ace->SidStart;
                if ((ace->Mask & rights) != 0 && !administrators.contains(sid))
                    problem = shown + " can be changed by " + sidText(sid);
                break;
            }
            case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
            case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE: {
                // Not used on files; their account lies at a varying offset. Counted as a grant.
                auto *ace = reinterpret_cast<ACCESS_ALLOWED_OBJECT_ACE *>(header);
                if ((ace->Mask & rights) != 0)
                    problem = shown + " has an object access entry granting changes";
                break;
            }
            default:
                break;  // denials and audit entries grant nothing
            }
        }
    }
    LocalFree(descriptor);
    if (!problem.empty() && reason)
        *reason = problem;
    return problem.empty();
}

// The length of the root of an absolute path: 3 for "X:\", up to the backslash after the share
// for "\\server\share\"; 0 when there is none.
std::size_t rootLength(const std::wstring &path)
{
    if (path.size() >= 3 && path[1] == L':' && path[2] == L'\\')
        return 3;
    if (path.size() > 2 && path[0] == L'\\' && path[1] == L'\\') {
        const std::size_t server = path.find(L'\\', 2);
        const std::size_t share = server == std::wstring::npos ? server : path.find(L'\\', server + 1);
        return share == std::wstring::npos ? path.size() : share + 1;
    }
    return 0;
}

}  // namespace

bool onlyAdministratorsCanChange(const std::string &path, std::string *reason)
{
    const std::optional<std::wstring> wide = win::toWide(path);
    if (!wide) {
        if (reason)
            *reason = "not a valid file name";
        return false;
    }
    const std::wstring file = win::withBackslashes(*wide);
    const std::size_t root = rootLength(file);
    const std::size_t slash = file.find_last_of(L'\\');
    if (root == 0 || slash == std::wstring::npos || slash + 1 < root || slash + 1 == file.size()) {
        if (reason)
            *reason = path + " is not the full path of a file";
        return false;
    }
    const DWORD attributes = GetFileAttributesW(file.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
        if (reason)
            *reason = path + " is not a plain file";
        return false;
    }
    const AdministratorSids administrators;
    if (!onlyAdministratorsHold(file, kFileChangeRights, administrators, reason))
        return false;
    std::wstring folder = file.substr(0, std::max(slash, root));
    if (folder.size() < root)
        folder = file.substr(0, root);
    if (!onlyAdministratorsHold(folder, kFolderChangeRights, administrators, reason))
        return false;
    // Up to the drive or share: nobody else may rename a folder on the way.
    while (folder.size() > root) {
        const std::size_t up = folder.find_last_of(L'\\', folder.size() - 1);
        folder = up + 1 <= root ? folder.substr(0, root) : folder.substr(0, up);
        if (!onlyAdministratorsHold(folder, kAncestorChangeRights, administrators, reason))
            return false;
    }
    return true;
}

std::string createPrivateFolder(std::string *error)
{
    const std::wstring parent = win::systemTempFolder();
    if (parent.empty()) {
        if (error)
            *error = win::systemErrorText(GetLastError());
        return {};
    }
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kPrivateAccess, SDDL_REVISION_1, &descriptor,
                                                              nullptr)) {
        if (error)
            *error = win::systemErrorText(GetLastError());
        return {};
    }
    SECURITY_ATTRIBUTES attributes{};
    attributes.nLength = sizeof(attributes);
    attributes.lpSecurityDescriptor = descriptor;
    attributes.bInheritHandle = FALSE;
    // A fresh random name each try: CreateDirectoryW fails for anything already there (a folder
    // another program made in advance, a link), so only a folder made here is ever returned.
    std::string folder;
    DWORD lastError = ERROR_ALREADY_EXISTS;
    for (int attempt = 0; attempt < 8 && folder.empty(); ++attempt) {
        const std::wstring path = parent + randomName();
        if (CreateDirectoryW(path.c_str(), &attributes))
            folder = win::withForwardSlashes(win::toUtf8(path));
        else
            lastError = GetLastError();
        if (lastError != ERROR_ALREADY_EXISTS)
            break;
    }
    LocalFree(descriptor);
    if (folder.empty() && error)
        *error = win::systemErrorText(lastError);
    return folder;
}

}  // namespace platform
