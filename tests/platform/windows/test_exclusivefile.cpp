// New files beside names the installer must not trust: what a name is (a reparse point is not
// followed), a file created only where nothing is, and a rename that replaces a link as a name
// while the document it leads to keeps its content.
#include "platform/exclusivefile.h"
#include "support.h"
#include "testing.h"

#include <io.h>

#include <cstdio>
#include <ostream>

using namespace wintest;

namespace {

const std::string kDocument = "the user's document\r\n";

// Creating symbolic links needs a privilege (or developer mode) on Windows, and wine's
// CreateSymbolicLinkW reports success without making anything; where no link appears those rows
// cannot be set up and say so.
const DWORD kAllowUnprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE

enum class Thing { Nothing, File, HardLink, SymbolicLink, LinkToNowhere, Folder };

struct Scene {
    std::wstring folder;
    std::wstring document;
    std::wstring target;
    std::wstring nowhere;  // where the link to nowhere points
};

bool isReparsePoint(const std::wstring &path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Puts `thing` at the name "target" of a fresh folder beside the user's document; nullopt when
// the system does not let this account make it.
std::optional<Scene> makeScene(Thing thing, const std::wstring &label)
{
    Scene scene;
    scene.folder = freshFolder(label);
    scene.document = scene.folder + L"\\document.txt";
    scene.target = scene.folder + L"\\target";
    scene.nowhere = scene.folder + L"\\created-through-the-link";
    if (!writeFile(scene.document, kDocument))
        return std::nullopt;
    bool made = true;
    switch (thing) {
    case Thing::Nothing: break;
    case Thing::File: made = writeFile(scene.target, "an old file"); break;
    case Thing::HardLink: made = CreateHardLinkW(scene.target.c_str(), scene.document.c_str(), nullptr); break;
    case Thing::SymbolicLink:
        made = CreateSymbolicLinkW(scene.target.c_str(), scene.document.c_str(), kAllowUnprivileged)
            && isReparsePoint(scene.target);
        break;
    case Thing::LinkToNowhere:
        made = CreateSymbolicLinkW(scene.target.c_str(), scene.nowhere.c_str(), kAllowUnprivileged)
            && isReparsePoint(scene.target);
        break;
    case Thing::Folder: made = CreateDirectoryW(scene.target.c_str(), nullptr); break;
    }
    if (!made)
        return std::nullopt;
    return scene;
}

DWORD linkCount(const std::wstring &path)
{
    const HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    BY_HANDLE_FILE_INFORMATION information{};
    const BOOL known = GetFileInformationByHandle(file, &information);
    CloseHandle(file);
    return known ? information.nNumberOfLinks : 0;
}

const char *name(Thing thing)
{
    switch (thing) {
    case Thing::Nothing: return "nothing";
    case Thing::File: return "file";
    case Thing::HardLink: return "hard link";
    case Thing::SymbolicLink: return "symbolic link";
    case Thing::LinkToNowhere: return "link to nowhere";
    case Thing::Folder: return "folder";
    }
    return "?";
}

}  // namespace

namespace platform {

// For the failure messages.
std::ostream &operator<<(std::ostream &out, PathKind kind)
{
    return out << static_cast<int>(kind);
}

}  // namespace platform

// pathKind names what is there; createNewFile succeeds only where nothing is, and whatever was
// there (and whatever it leads to) stays as it was.
TEST_CASE(createOnlyWhereNothingIs)
{
    const struct {
        Thing thing;
        platform::PathKind kind;
    } rows[] = {
        {Thing::Nothing, platform::PathKind::Missing},     {Thing::File, platform::PathKind::PlainFile},
        {Thing::HardLink, platform::PathKind::HardLinkedFile}, {Thing::SymbolicLink, platform::PathKind::Link},
        {Thing::LinkToNowhere, platform::PathKind::Link},  {Thing::Folder, platform::PathKind::Folder},
    };
    for (const auto &row : rows) {
        const Row label(name(row.thing));
        const std::optional<Scene> scene = makeScene(row.thing, L"create");
        if (!scene) {
            CHECK(row.thing == Thing::SymbolicLink || row.thing == Thing::LinkToNowhere);
            std::printf("note: %s cannot be made by this account, row not run\n", name(row.thing));
            continue;
        }
        const std::string target = utf8(scene->target);
        CHECK_EQ(platform::pathKind(target), row.kind);

        std::string error;
        const int descriptor = platform::createNewFile(target, &error);
        if (row.thing != Thing::Nothing) {
            CHECK_EQ(descriptor, -1);
            CHECK(!error.empty());
            CHECK_EQ(platform::pathKind(target), row.kind);
            CHECK_EQ(readFile(scene->document), std::optional<std::string>(kDocument));
            CHECK(!fileExists(scene->nowhere));
            continue;
        }
        REQUIRE(descriptor >= 0);
        // Binary: a line feed stays one byte.
        CHECK_EQ(_lseeki64(descriptor, 3, SEEK_SET), 3LL);
        CHECK_EQ(_write(descriptor, "pack\nage", 8), 8);
        platform::closeFile(descriptor);
        CHECK_EQ(readFile(scene->target), std::optional<std::string>(std::string("\0\0\0pack\nage", 11)));
        CHECK_EQ(platform::pathKind(target), platform::PathKind::PlainFile);
    }
}

// replaceWith gives the new file the name: a file or link there goes as a name (the document a
// link leads to keeps its content and its other names), a folder stays and so does the new file.
TEST_CASE(replaceTheNameNotTheTarget)
{
    const struct {
        Thing thing;
        bool replaced;
    } rows[] = {
        {Thing::Nothing, true},       {Thing::File, true},          {Thing::HardLink, true},
        {Thing::SymbolicLink, true},  {Thing::LinkToNowhere, true}, {Thing::Folder, false},
    };
    for (const auto &row : rows) {
        const Row label(name(row.thing));
        const std::optional<Scene> scene = makeScene(row.thing, L"replace");
        if (!scene) {
            CHECK(row.thing == Thing::SymbolicLink || row.thing == Thing::LinkToNowhere);
            std::printf("note: %s cannot be made by this account, row not run\n", name(row.thing));
            continue;
        }
        const std::wstring fresh = scene->target + L".part";
        REQUIRE(writeFile(fresh, "verified package"));

        std::string error;
        CHECK_EQ(platform::replaceWith(utf8(fresh), utf8(scene->target), &error), row.replaced);
        CHECK_EQ(readFile(scene->document), std::optional<std::string>(kDocument));
        CHECK(!fileExists(scene->nowhere));
        if (row.replaced) {
            CHECK(!fileExists(fresh));
            CHECK(!isReparsePoint(scene->target));
            CHECK_EQ(linkCount(scene->document), DWORD(1));
            CHECK_EQ(readFile(scene->target), std::optional<std::string>("verified package"));
        } else {
            CHECK(!error.empty());
            CHECK(folderExists(scene->target));
            CHECK_EQ(readFile(fresh), std::optional<std::string>("verified package"));
        }
    }
}

WINTEST_MAIN()
