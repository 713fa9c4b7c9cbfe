// The installer's Windows resources (src/app/windows/installwizard.rc), compiled with windres into
// this test program and read back from its own file and module.
#include "platform/platform.h"
#include "support.h"
#include "testing.h"

using namespace wintest;

namespace {

// A null module means the running program. The call returns the number of characters written
// without the terminator, which serves directly as the string's length; a failure returns 0 and so
// gives an empty path.
std::wstring ownPath()
{
    wchar_t path[MAX_PATH * 4];
    return std::wstring(path, GetModuleFileNameW(nullptr, path, MAX_PATH * 4));
}

// Empty when the file has no version resource, since the size query then returns 0, or when
// reading it fails.
std::vector<BYTE> versionBlock()
{
    const std::wstring path = ownPath();
    DWORD ignored = 0;
    std::vector<BYTE> block(GetFileVersionInfoSizeW(path.c_str(), &ignored));
    if (block.empty() || !GetFileVersionInfoW(path.c_str(), 0, DWORD(block.size()), block.data()))
        return {};
    return block;
}

// The query path names the string table for US English (0409) in Unicode (04b0, code page 1200).
// The text found lies inside block and is converted before returning, so the result does not
// depend on the block's lifetime.
std::string versionString(const std::vector<BYTE> &block, const wchar_t *name)
{
    void *text = nullptr;
    UINT length = 0;
    const std::wstring query = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
    if (!VerQueryValueW(block.data(), query.c_str(), &text, &length) || !text)
        return "<missing>";
    return utf8(static_cast<const wchar_t *>(text));
}

// Builds the string with the resource's explicit size, because icon data contains NUL bytes. The
// loaded data belongs to the module and needs no release.
std::string resourceText(const wchar_t *name, const wchar_t *type)
{
    HRSRC resource = FindResourceW(nullptr, name, type);
    if (!resource)
        return {};
    const auto *data = static_cast<const char *>(LockResource(LoadResource(nullptr, resource)));
    return data ? std::string(data, SizeofResource(nullptr, resource)) : std::string();
}

}  // namespace

TEST_CASE(versionResource)
{
    const auto block = versionBlock();
    REQUIRE(!block.empty());
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT size = 0;
    REQUIRE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void **>(&fixed), &size));
    // Each DWORD packs two 16-bit parts, the higher one in front: 2.6 is 2 * 65536 + 6 = 131078,
    // and 1.498 is 65536 + 498 = 66034.
    CHECK_EQ(fixed->dwFileVersionMS, DWORD((2 << 16) | 6));
    CHECK_EQ(fixed->dwFileVersionLS, DWORD((1 << 16) | 498));
    CHECK_EQ(fixed->dwProductVersionMS, DWORD((2 << 16) | 6));
    CHECK_EQ(fixed->dwProductVersionLS, DWORD((1 << 16) | 498));

    // The text form keeps the leading zero of 0498, which the numeric fields cannot carry, so both
    // are checked.
    const std::vector<std::pair<const wchar_t *, std::string>> strings = {
        {L"FileVersion", "2.6.1.0498"},
        {L"ProductVersion", "2.6.1.0498"},
        {L"FileDescription", "Mirova Render"},
        {L"ProductName", "Mirova Render"},
    };
    for (const auto &s : strings) {
        Row row(utf8(s.first));
        CHECK_EQ(versionString(block, s.first), s.second);
    }
    // The platform layer reads the same text.
    CHECK_EQ(platform::systemPlatform().fileVersion(utf8(ownPath())), std::string("2.6.1.0498"));
}

TEST_CASE(iconGroupWithNineImages)
{
    const std::string group = resourceText(L"IDI_ICON1", MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */);
    // GRPICONDIR: reserved, type 1, count; then 14-byte entries.
    REQUIRE(group.size() >= 6);
    // Little-endian 16-bit read. Without the BYTE cast, a signed char of 0x80 or more would be
    // sign-extended and spoil the upper bits.
    const auto word = [&](std::size_t at) {
        return unsigned(BYTE(group[at])) | unsigned(BYTE(group[at + 1])) << 8;
    };
    CHECK_EQ(word(2), 1u);
    CHECK_EQ(word(4), 9u);
    // Nine images make 6 + 14 * 9 = 132 bytes. The exact size keeps the reads in the loop within
    // the data.
    REQUIRE(group.size() == 6 + 14 * word(4));
    std::vector<unsigned> widths;
    for (unsigned i = 0; i < word(4); ++i) {
        const std::size_t entry = 6 + 14 * i;
        // The width field is one byte, so 256 does not fit and is stored as 0.
        widths.push_back(BYTE(group[entry]) == 0 ? 256 : BYTE(group[entry]));
        // The image's resource id is the last word of its entry: for the second image, 6 + 14 + 12
        // = offset 32.
        const unsigned id = word(entry + 12);
        Row row("image " + std::to_string(id));
        CHECK(!resourceText(MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(3) /* RT_ICON */).empty());
    }
    CHECK_EQ(widths, (std::vector<unsigned>{256, 128, 96, 64, 48, 40, 32, 24, 16}));
    // The system makes an icon of it.
    CHECK(LoadImageW(GetModuleHandleW(nullptr), L"IDI_ICON1", IMAGE_ICON, 32, 32, 0) != nullptr);
}

TEST_CASE(manifestRunsAsInvokerWithCommonControls6)
{
    const std::string manifest = resourceText(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24) /* RT_MANIFEST */);
    REQUIRE(!manifest.empty());
    CHECK(manifest.find("level=\"asInvoker\"") != std::string::npos);
    CHECK(manifest.find("requireAdministrator") == std::string::npos);
    const auto controls = manifest.find("name=\"Microsoft.Windows.Common-Controls\"");
    CHECK(controls != std::string::npos);
    // Searching from the name onwards keeps a version given earlier in the manifest from matching.
    // If the name was not found, this search starts at npos and fails as well.
    CHECK(manifest.find("version=\"6.0.0.0\"", controls) != std::string::npos);
}

WINTEST_MAIN()
