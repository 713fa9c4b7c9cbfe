// The elevated copy's private folder: a new folder below the system's Temp folder whose access
// list is its own (nothing inherited from Temp, where users may add) and grants access to SYSTEM
// and the Administrators group only, so the user's programs cannot put or change anything in it.
// Then the install folder of a run with administrator rights: the folders it makes itself, the
// check that nobody else can change it, and the links and junctions on the way to it.
#include "platform/installfolder.h"
#include "platform/privatefolder.h"
#include "support.h"
#include "testing.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

using namespace wintest;

namespace {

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

// The install folder of a run with administrator rights.
namespace {

// wine's own export, present only under wine.
bool underWine()
{
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

std::wstring systemTemp()
{
    wchar_t windows[MAX_PATH];
    GetSystemWindowsDirectoryW(windows, MAX_PATH);
    return std::wstring(windows) + L"\\Temp";
}

bool isReparsePoint(const std::wstring &path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// A folder holding `real\sub` and `link`, a folder link to `real`, or empty when none can be
// made: the one the build machine prepared (bin\links, a Unix link, which wine shows as a
// reparse point; wine's CreateSymbolicLinkW makes nothing), else a new one with a symbolic link
// where the system lets this account make one.
std::wstring folderWithLink()
{
    const std::wstring prepared = programFolder() + L"\\links";
    if (isReparsePoint(prepared + L"\\link") && folderExists(prepared + L"\\real\\sub"))
        return prepared;
    const std::wstring base = freshFolder(L"links");
    constexpr DWORD kUnprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
    if (CreateDirectoryW((base + L"\\real").c_str(), nullptr)
        && CreateDirectoryW((base + L"\\real\\sub").c_str(), nullptr)
        && CreateSymbolicLinkW((base + L"\\link").c_str(), (base + L"\\real").c_str(),
                               SYMBOLIC_LINK_FLAG_DIRECTORY | kUnprivileged)
        && isReparsePoint(base + L"\\link"))
        return base;
    return {};
}

struct Entry {
    std::string sid;
    ACCESS_MASK mask;
};

// The allowed entries of a path's access list, and whether the list is protected.
bool readList(const std::wstring &path, std::vector<Entry> *entries, bool *isProtected)
{
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &acl,
                              nullptr, &descriptor)
            != ERROR_SUCCESS
        || !acl) {
        LocalFree(descriptor);
        return false;
    }
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(descriptor, &control, &revision);
    *isProtected = (control & SE_DACL_PROTECTED) != 0;
    for (DWORD i = 0; i < acl->AceCount; ++i) {
        ACE_HEADER *header = nullptr;
        if (GetAce(acl, i, reinterpret_cast<void **>(&header)) && header->AceType == ACCESS_ALLOWED_ACE_TYPE) {
            auto *ace = reinterpret_cast<ACCESS_ALLOWED_ACE *>(header);
            entries->push_back({sidText(&ace->SidStart), ace->Mask});
        }
    }
    LocalFree(descriptor);
    return true;
}

std::wstring uniqueName(const wchar_t *label)
{
    return std::wstring(L"mirova-") + label + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-"
           + std::to_wstring(GetTickCount64());
}

}  // namespace

TEST_CASE(administrator_folders_get_their_own_list)
{
    const bool wine = underWine();
    const std::wstring base = systemTemp() + L"\\" + uniqueName(L"install");
    const std::wstring folder = base + L"\\Mirova Render";
    std::string error;
    REQUIRE(platform::createAdministratorFolder(narrow(folder), &error));
    CHECK(error.empty());
    const std::string owner = currentUserSid();
    for (const std::wstring &made : {base, folder}) {
        Row row(narrow(made));
        std::vector<Entry> entries;
        bool isProtected = false;
        REQUIRE(readList(made, &entries, &isProtected));
        // Windows: exactly the list asked for, protected from Temp's entries. wine keeps no list:
        // it reads back the one it derives from the mode its list gave the folder (0750 here),
        // unprotected, with the owner (the current user) beside SYSTEM and no entry for Users.
        if (!wine) {
            CHECK(isProtected);
            CHECK_EQ(entries.size(), std::size_t(3));
        }
        for (const Entry &entry : entries) {
            Row account(entry.sid);
            if (entry.sid == "S-1-5-32-545")
                CHECK_EQ(entry.mask, ACCESS_MASK(0x1200a9));
            else
                CHECK(entry.sid == "S-1-5-18" || entry.sid == "S-1-5-32-544" || (wine && entry.sid == owner));
        }
    }
    // Made by this process, it passes the install folder's check, the whole tree with it (wine
    // owns every file by the current user, the account this process runs as, which counts as
    // the administrators' own as the effective user does on Linux).
    std::string reason;
    CHECK(platform::onlyAdministratorsCanChangeFolder(narrow(folder), true, &reason));
    CHECK(reason.empty());
    // Made again: the folders are there and kept, nothing fails.
    CHECK(platform::createAdministratorFolder(narrow(folder), &error));
    RemoveDirectoryW(folder.c_str());
    RemoveDirectoryW(base.c_str());
}

TEST_CASE(folder_everyone_may_change_is_refused)
{
    // A folder below a temporary folder whose list grants Everyone full control, made with the
    // list it inherits from there.
    const std::wstring base = freshFolder(L"everyone");
    protect(base, {L"BA", L"D:P(A;OICI;FA;;;WD)"});  // wine takes the list, not the owner
    const std::wstring folder = base + L"\\install";
    REQUIRE(CreateDirectoryW(folder.c_str(), nullptr));
    std::vector<Entry> entries;
    bool isProtected = false;
    REQUIRE(readList(folder, &entries, &isProtected));
    bool everyoneWrites = false;
    for (const Entry &entry : entries)
        everyoneWrites = everyoneWrites || (entry.sid == "S-1-1-0" && (entry.mask & FILE_WRITE_DATA));
    // Windows passes Everyone's entry on to the new folder. wine inherits nothing: the new folder
    // gets the mode of any new folder (0755), read back as read and execute for Everyone.
    CHECK(everyoneWrites || underWine());
    for (const bool wholeTree : {false, true}) {
        std::string reason;
        CHECK(!platform::onlyAdministratorsCanChangeFolder(narrow(folder), wholeTree, &reason));
        // Windows names Everyone (or the user owning the temporary folder above); wine the
        // current user, who owns every folder there.
        CHECK(reason.find("S-1-1-0") != std::string::npos || reason.find("belongs to S-1-5-21-") != std::string::npos);
    }
    RemoveDirectoryW(folder.c_str());
    RemoveDirectoryW(base.c_str());
}

TEST_CASE(links_and_junctions_on_the_way_are_refused)
{
    const std::wstring base = folderWithLink();
    if (base.empty()) {
        std::printf("note: no folder link can be made here; links_and_junctions_on_the_way_are_refused not run\n");
        return;
    }
    const std::wstring real = base + L"\\real";
    const std::wstring link = base + L"\\link";
    const std::string shownLink = narrow(link);
    struct Case {
        const char *label;
        std::wstring path;
        std::string found;  // firstLinkBelow's answer
    };
    const Case cases[] = {
        {"a link on the way", link + L"\\sub\\file.txt", shownLink},
        {"the link itself", link, shownLink},
        {"a missing name through the link", link + L"\\new\\deeper", shownLink},
        {"no link", real + L"\\sub", ""},
        {"a missing tail", real + L"\\new\\deeper", ""},
    };
    for (const Case &c : cases) {
        Row row(c.label);
        CHECK_EQ(platform::firstLinkBelow(narrow(base), narrow(c.path)), c.found);
        if (c.found.empty())
            continue;
        // The link is what the check names, whether or not the rest exists.
        std::string reason;
        CHECK(!platform::onlyAdministratorsCanChangeFolder(narrow(c.path), false, &reason));
        CHECK_EQ(reason, shownLink + " is a link or junction");
        // Nothing is made through it.
        std::string error;
        CHECK(!platform::createAdministratorFolder(narrow(c.path), &error));
        CHECK_EQ(error, shownLink + " is a link or junction");
        CHECK(!folderExists(real + L"\\new"));
    }
}

TEST_CASE(a_file_in_place_of_a_folder_is_refused)
{
    const std::wstring base = freshFolder(L"file-in-place");
    const std::wstring file = base + L"\\install";
    REQUIRE(writeFile(file, "x"));
    for (const std::wstring &path : {file, file + L"\\deeper"}) {
        Row row(narrow(path));
        std::string reason;
        CHECK(!platform::onlyAdministratorsCanChangeFolder(narrow(path), false, &reason));
        CHECK_EQ(reason, narrow(file) + " is not a folder");
        std::string error;
        CHECK(!platform::createAdministratorFolder(narrow(path), &error));
        CHECK_EQ(error, narrow(file) + " is not a folder");
    }
    for (const char *path : {"install", "C:/a/../b", "//server"}) {
        Row row(path);
        std::string reason;
        CHECK(!platform::onlyAdministratorsCanChangeFolder(path, false, &reason));
        CHECK(!reason.empty());
        std::string error;
        CHECK(!platform::createAdministratorFolder(path, &error));
    }
    DeleteFileW(file.c_str());
    RemoveDirectoryW(base.c_str());
}

WINTEST_MAIN()
