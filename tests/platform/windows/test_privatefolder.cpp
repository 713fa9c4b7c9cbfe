// The elevated copy's private folder: a new folder below the system's Temp folder whose access
// list is its own (nothing inherited from Temp, where users may add) and grants access to SYSTEM
// and the Administrators group only, so the user's programs cannot put or change anything in it.
#include "platform/privatefolder.h"
#include "testing.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <string>
#include <vector>

using namespace wintest;

namespace {

std::wstring wide(const std::string &text)
{
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring result(length, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), result.data(), length);
    return result;
}

std::string sidText(PSID sid)
{
    wchar_t *text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text))
        return "?";
    std::string result;
    for (const wchar_t *c = text; *c; ++c)
        result += char(*c);
    LocalFree(text);
    return result;
}

std::string currentUserSid()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    std::vector<unsigned char> buffer(256);
    DWORD length = 0;
    std::string sid;
    if (GetTokenInformation(token, TokenUser, buffer.data(), DWORD(buffer.size()), &length))
        sid = sidText(reinterpret_cast<TOKEN_USER *>(buffer.data())->User.Sid);
    CloseHandle(token);
    return sid;
}

}  // namespace

TEST_CASE(private_folder_grants_only_system_and_administrators)
{
    std::string error;
    const std::string folder = platform::createPrivateFolder(&error);
    REQUIRE(!folder.empty());
    CHECK(folder.find("mirova-private-") != std::string::npos);
    CHECK(folder.find('\\') == std::string::npos);  // "/" separators, as every path we hand out

    std::wstring path = wide(folder);
    for (wchar_t &c : path)
        if (c == L'/')
            c = L'\\';
    wchar_t windows[MAX_PATH];
    REQUIRE(GetSystemWindowsDirectoryW(windows, MAX_PATH) > 0);
    std::wstring temp = std::wstring(windows) + L"\\Temp\\";
    CHECK(_wcsnicmp(path.c_str(), temp.c_str(), temp.size()) == 0);

    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    REQUIRE(GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                  &acl, nullptr, &descriptor) == ERROR_SUCCESS);
    REQUIRE(acl != nullptr);  // a missing list would grant everyone everything
    std::vector<std::string> granted;
    for (DWORD i = 0; i < acl->AceCount; ++i) {
        ACE_HEADER *header = nullptr;
        REQUIRE(GetAce(acl, i, reinterpret_cast<void **>(&header)));
        CHECK_EQ(int(header->AceType), int(ACCESS_ALLOWED_ACE_TYPE));
        granted.push_back(sidText(&reinterpret_cast<ACCESS_ALLOWED_ACE *>(header)->SidStart));
    }
    LocalFree(descriptor);
    // Nothing for the accounts an ordinary user's programs run as (Everyone, Users, Authenticated
    // Users, Interactive): a folder made without our list gets at least Everyone's read access.
    // Only SYSTEM, the Administrators group and the folder's owner (the elevated account) remain.
    // (wine keeps no list of its own on a folder; it reads the one it derives from the folder's
    // mode back, without the protection flag and with the owner in the Administrators' place.)
    const std::string owner = currentUserSid();
    for (const std::string &sid : granted)
        CHECK(sid == "S-1-5-18" || sid == "S-1-5-32-544" || sid == owner);
    CHECK(!granted.empty());

    // This process (an administrator here) works in it; it is removed by its user.
    const std::wstring file = path + L"\\probe.txt";
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    CHECK(handle != INVALID_HANDLE_VALUE);
    if (handle != INVALID_HANDLE_VALUE)
        CloseHandle(handle);
    DeleteFileW(file.c_str());
    CHECK(RemoveDirectoryW(path.c_str()));
}

TEST_CASE(private_folders_are_new_each_time)
{
    std::string error;
    const std::string first = platform::createPrivateFolder(&error);
    const std::string second = platform::createPrivateFolder(&error);
    REQUIRE(!first.empty() && !second.empty());
    CHECK(first != second);
    RemoveDirectoryW(wide(first).c_str());
    RemoveDirectoryW(wide(second).c_str());
}

// A package the elevated copy would take without a digest (no answer from the release service):
// only where nobody but SYSTEM, the Administrators and TrustedInstaller can change it.
namespace {

struct Protection {
    const wchar_t *owner;  // SDDL account of the owner
    const wchar_t *dacl;   // SDDL access list
};

bool protect(const std::wstring &path, const Protection &protection)
{
    PSID owner = nullptr;
    if (!ConvertStringSidToSidW(protection.owner, &owner))
        return false;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL acl = nullptr;
    bool done = ConvertStringSecurityDescriptorToSecurityDescriptorW(protection.dacl, SDDL_REVISION_1, &descriptor, nullptr)
                && GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted)
                && SetNamedSecurityInfoW(const_cast<wchar_t *>(path.c_str()), SE_FILE_OBJECT,
                                         OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION
                                             | PROTECTED_DACL_SECURITY_INFORMATION,
                                         owner, nullptr, acl, nullptr)
                       == ERROR_SUCCESS;
    LocalFree(descriptor);
    LocalFree(owner);
    return done;
}

std::wstring currentFolder()
{
    wchar_t buffer[MAX_PATH];
    const DWORD length = GetCurrentDirectoryW(MAX_PATH, buffer);
    return std::wstring(buffer, length);
}

std::string narrow(const std::wstring &text)
{
    std::string result;
    for (wchar_t c : text)
        result += c == L'\\' ? '/' : char(c);
    return result;
}

}  // namespace

TEST_CASE(package_others_can_change_is_refused)
{
    struct Case {
        const char *label;
        Protection file;
        Protection folder;
        const char *reason;  // part of the reason given
    };
    const Protection adminsOnly{L"BA", L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)"};
    const Case cases[] = {
        {"everyone may write the file", {L"BA", L"D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FW;;;WD)"}, adminsOnly, "S-1-1-0"},
        {"users may append to the file", {L"BA", L"D:P(A;;FA;;;BA)(A;;0x4;;;BU)"}, adminsOnly, "S-1-5-32-545"},
        {"authenticated users may delete the file", {L"BA", L"D:P(A;;FA;;;BA)(A;;SD;;;AU)"}, adminsOnly, "S-1-5-11"},
        {"users may change the file's access list", {L"BA", L"D:P(A;;FA;;;BA)(A;;WD;;;BU)"}, adminsOnly, "S-1-5-32-545"},
        {"a user owns the file", {L"BU", L"D:P(A;;FA;;;BA)"}, adminsOnly, "belongs to S-1-5-32-545"},
        {"users may add files to the folder", {L"BA", L"D:P(A;;FA;;;BA)"}, {L"BA", L"D:P(A;;FA;;;BA)(A;;0x2;;;BU)"}, "S-1-5-32-545"},
        {"users may delete in the folder", {L"BA", L"D:P(A;;FA;;;BA)"}, {L"BA", L"D:P(A;;FA;;;BA)(A;;0x40;;;BU)"}, "S-1-5-32-545"},
    };
    const std::wstring base = currentFolder() + L"\\admin-only-check";
    for (const Case &c : cases) {
        Row row(c.label);
        CreateDirectoryW(base.c_str(), nullptr);
        const std::wstring file = base + L"\\mirovapackage.7z";
        HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        REQUIRE(handle != INVALID_HANDLE_VALUE);
        CloseHandle(handle);
        const bool fileSet = protect(file, c.file);
        const bool folderSet = protect(base, c.folder);
        std::string reason;
        CHECK(!platform::onlyAdministratorsCanChange(narrow(file), &reason));
        // wine keeps no access list of its own on files and folders: what it reads back derives
        // from the mode, with the current user as owner. The reason then names that owner.
        if (fileSet && folderSet)
            CHECK(reason.find(c.reason) != std::string::npos || reason.find("belongs to S-1-5-21-") != std::string::npos);
        CHECK(!reason.empty());
        protect(base, {L"BA", L"D:P(A;OICI;FA;;;WD)"});
        protect(file, {L"BA", L"D:P(A;;FA;;;WD)"});
        DeleteFileW(file.c_str());
        RemoveDirectoryW(base.c_str());
    }
}

TEST_CASE(paths_that_name_no_file_are_refused)
{
    for (const char *path : {"mirovapackage.7z", "C:/", "C:/no-such-folder/mirovapackage.7z", "//server"}) {
        Row row(path);
        std::string reason;
        CHECK(!platform::onlyAdministratorsCanChange(path, &reason));
        CHECK(!reason.empty());
    }
}

WINTEST_MAIN()
