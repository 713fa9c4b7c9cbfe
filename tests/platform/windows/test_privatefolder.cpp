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

WINTEST_MAIN()
