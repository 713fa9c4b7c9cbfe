#include "platform/win/accesslists.h"

#include <aclapi.h>
#include <sddl.h>

#include "platform/win/systemfiles.h"
#include "platform/win/widestring.h"

namespace platform {
namespace win {

namespace {

std::string sidText(PSID sid)
{
    wchar_t *text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text))
        return "an unreadable account";
    const std::string result = win::toUtf8(text);
    LocalFree(text);
    return result;
}

}  // namespace

AdministratorSids::AdministratorSids(bool withOwnAccount)
{
    for (const wchar_t *text : {L"S-1-5-18", L"S-1-5-32-544",
                                L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"}) {
        PSID sid = nullptr;
        if (ConvertStringSidToSidW(text, &sid))
            sids_.push_back(sid);
    }
    if (withOwnAccount)
        addOwnAccount();
}

AdministratorSids::~AdministratorSids()
{
    for (PSID sid : sids_)
        LocalFree(sid);
}

bool AdministratorSids::contains(PSID sid) const
{
    for (PSID own : sids_) {
        if (IsValidSid(sid) && EqualSid(own, sid))
            return true;
    }
    return false;
}

void AdministratorSids::addOwnAccount()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        PSID own = reinterpret_cast<TOKEN_USER *>(buffer.data())->User.Sid;
        wchar_t *text = nullptr;
        PSID copy = nullptr;
        // A copy that LocalFree releases like the others.
        if (ConvertSidToStringSidW(own, &text)) {
            if (ConvertStringSidToSidW(text, &copy))
                sids_.push_back(copy);
            LocalFree(text);
        }
    }
    CloseHandle(token);
}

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

}  // namespace win
}  // namespace platform
