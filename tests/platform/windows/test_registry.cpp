// The registry operations against wine's real registry, under a fresh key of HKEY_CURRENT_USER
// that the test removes again. Where the stored form matters to other readers (the installed
// application reads the same values), the values are read back with the raw registry API.
#include "platform/platform.h"
#include "support.h"
#include "testing.h"

using namespace wintest;
using platform::RegistryEntry;
using platform::RegistryValue;

namespace {

// Takes no argument, so overload resolution tells it apart from the C library's system(const char
// *) when that is in scope too.
platform::Platform &system() { return platform::systemPlatform(); }

// Leaves kind at its default, which has to be the string kind: the REG_SZ rows below depend on it.
RegistryValue text(const std::string &value)
{
    RegistryValue v;
    v.text = value;
    return v;
}

// Takes 64 bits so that a test can hand over values a DWORD cannot hold, such as 0x100000000.
RegistryValue number(std::int64_t value)
{
    RegistryValue v;
    v.kind = RegistryValue::Kind::Integer;
    v.number = value;
    return v;
}

// Puts the kind into the text, so one string comparison covers presence, kind and content. A
// missing value gives none and an empty one gives text "", and the integer 7 (int 7) cannot pass
// for the string 7 (text "7").
std::string describe(const std::optional<RegistryValue> &value)
{
    if (!value)
        return "none";
    return value->kind == RegistryValue::Kind::Integer ? "int " + std::to_string(value->number)
                                                        : "text \"" + value->text + "\"";
}

// A fresh key below HKEY_CURRENT_USER\Software, removed with everything below it at the end.
class ScratchKey {
public:
    // Only composes the name. The key itself comes into being with the first write below it, so a
    // test that writes nothing leaves nothing behind.
    ScratchKey()
        : relative_(L"Software\\MirovaWinTest\\" + std::to_wstring(GetCurrentProcessId()) + L"-"
                    + std::to_wstring(GetTickCount64()))
    {
    }
    // Deletes the parent shared by all scratch keys, not just this object's own, so two of these
    // objects must not be alive at the same time. The gain is that leftovers of an earlier run
    // that was cut short go as well.
    ~ScratchKey() { RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\MirovaWinTest"); }
    // The platform calls want the root's name in front of the path. The raw API gets the root as a
    // handle, hence the separate relative().
    std::string path() const { return "HKEY_CURRENT_USER\\" + utf8(relative_); }
    std::wstring relative() const { return relative_; }

private:
    std::wstring relative_;
};

// The stored type and bytes of a value, read with the raw API.
struct Raw {
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

// Asks twice: first for type and size, then for the bytes once the buffer fits. The first status
// is not looked at, because a missing value makes the second call fail too, and that gives
// nullopt. A missing key ends earlier, at the open.
std::optional<Raw> rawValue(const std::wstring &subKey, const std::wstring &name)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, subKey.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return std::nullopt;
    Raw raw;
    DWORD size = 0;
    RegQueryValueExW(key, name.c_str(), nullptr, &raw.type, nullptr, &size);
    raw.data.resize(size);
    const LSTATUS status = RegQueryValueExW(key, name.c_str(), nullptr, &raw.type, raw.data.data(), &size);
    // Closed before the status is judged, so both ways out release the key.
    RegCloseKey(key);
    if (status != ERROR_SUCCESS)
        return std::nullopt;
    return raw;
}

}  // namespace

// Each row is written and read back through the platform layer, then checked with the raw API. A
// mistake made alike in writing and reading would cancel out in the first comparison and show only
// in the second.
TEST_CASE(valuesRoundTripAndAreStoredAsStringOrDword)
{
    ScratchKey scratch;
    struct Case {
        const char *label;
        std::string valueName;
        RegistryValue value;
        DWORD storedType;
    };
    // The numbers sit at both ends of the DWORD range, 0 and 4294967295. Read as a signed 32-bit
    // number, the upper one would come back as -1.
    const std::vector<Case> cases = {
        {"text", "InstallLocation", text("C:\\Program Files\\Mirova Render"), REG_SZ},
        {"non-ASCII text and name", "\xe8\xb7\xaf\xe5\xbe\x84",
         text("D:/\xe5\xb7\xa5\xe4\xbd\x9c\xe7\xa9\xba\xe9\x97\xb4 \xf0\x9f\x98\x80"), REG_SZ},
        {"empty text", "Empty", text(""), REG_SZ},
        {"default value", ".", text("MirovaRender.Project"), REG_SZ},
        {"zero", "NoModify", number(0), REG_DWORD},
        {"largest DWORD", "EditFlags", number(0xFFFFFFFFLL), REG_DWORD},
    };
    for (const Case &c : cases) {
        Row row(c.label);
        CHECK(system().writeRegistry(scratch.path(), c.valueName, c.value));
        const auto back = system().readRegistry(scratch.path(), c.valueName);
        CHECK_EQ(describe(back), describe(c.value));

        // The platform layer writes the default value's name as "."; the raw API knows it by the
        // empty name.
        const auto raw = rawValue(scratch.relative(), c.valueName == "." ? L"" : wide(c.valueName));
        // Stops the row here if nothing was stored, since the lines below dereference raw.
        REQUIRE(raw.has_value());
        CHECK_EQ(raw->type, c.storedType);
        if (c.storedType == REG_SZ) {
            // Stored with its terminator, as every reader of REG_SZ expects.
            const std::wstring expected = wide(c.value.text);
            // Counts bytes, not characters: empty text has 0 characters, plus 1 for the
            // terminator, times 2 bytes per UTF-16 unit, which makes 2.
            CHECK_EQ(raw->data.size(), (expected.size() + 1) * sizeof(wchar_t));
            // This string ends at the first NUL, so it is the size check above that catches
            // surplus bytes behind the terminator.
            CHECK(std::wstring(reinterpret_cast<const wchar_t *>(raw->data.data())) == expected);
        }
    }

    // A value written as a negative number reads back as its unsigned 32-bit form.
    CHECK(system().writeRegistry(scratch.path(), "Minus", number(-1)));
    CHECK_EQ(describe(system().readRegistry(scratch.path(), "Minus")), std::string("int 4294967295"));
}

TEST_CASE(keyPathForms)
{
    ScratchKey scratch;
    const std::string deep = scratch.path() + "\\Classes\\.mra\\ShellNew";
    // Missing keys on the way are created.
    CHECK(system().writeRegistry(deep, "NullFile", text("")));
    CHECK_EQ(describe(system().readRegistry(deep, "NullFile")), std::string("text \"\""));

    // The same value through a leading "\\", another letter case and a trailing "\\".
    const std::string relative = scratch.path().substr(std::string("HKEY_CURRENT_USER").size());
    // The second form combines all three variations, so handling only some of them is not enough
    // to find the value.
    for (const std::string &form : {"\\" + deep, "\\hkey_current_user" + relative + "\\CLASSES\\.MRA\\shellnew\\"}) {
        Row row(form);
        CHECK_EQ(describe(system().readRegistry(form, "NullFile")), std::string("text \"\""));
    }
}

TEST_CASE(refusedInputLeavesTheRegistryAlone)
{
    ScratchKey scratch;
    struct Case {
        const char *label;
        std::string keyPath;
        std::string valueName;
        RegistryValue value;
    };
    // Both numbers lie one step outside a 32-bit range: 0x100000000 is one above the largest
    // DWORD, -2147483649 one below the smallest signed value. The name with a NUL needs its
    // explicit length 3, or the string would end at the NUL and become the valid name "a".
    const std::vector<Case> cases = {
        {"unknown root", "HKEY_CLASSES_ROOT\\.mra", "x", text("y")},
        {"no root", "Software\\Mirova", "x", text("y")},
        {"number beyond 32 bits", scratch.path(), "Big", number(0x100000000LL)},
        {"number below 32 bits", scratch.path(), "Small", number(-2147483649LL)},
        {"text that is not UTF-8", scratch.path(), "Bad", text("\xff\xfe")},
        {"value name with a NUL", scratch.path(), std::string("a\0b", 3), text("y")},
    };
    for (const Case &c : cases) {
        Row row(c.label);
        CHECK(!system().writeRegistry(c.keyPath, c.valueName, c.value));
        // Shows that the refused write left no altered value either: 0x100000000 cut to 32 bits,
        // for example, would read back as int 0.
        CHECK(!system().readRegistry(c.keyPath, c.valueName).has_value());
    }
    // Covers the rows that use the scratch key, including a value stored under some other name.
    // The first two rows point elsewhere and rest on the read above.
    CHECK(system().listRegistry(scratch.path()).empty());
}

TEST_CASE(missingValuesAndRemoval)
{
    ScratchKey scratch;
    // Nothing has been written yet, so even the parent of Nowhere is missing. Absence reads as no
    // value or an empty list.
    CHECK(!system().readRegistry(scratch.path() + "\\Nowhere", "x").has_value());
    CHECK(system().listRegistry(scratch.path() + "\\Nowhere").empty());
    CHECK(system().registrySubkeys(scratch.path() + "\\Nowhere").empty());

    REQUIRE(system().writeRegistry(scratch.path(), "Gone", text("soon")));
    REQUIRE(system().writeRegistry(scratch.path(), ".", text("default")));
    CHECK(system().removeRegistryValue(scratch.path(), "Gone"));
    CHECK(!system().readRegistry(scratch.path(), "Gone").has_value());
    CHECK(system().removeRegistryValue(scratch.path(), "."));
    CHECK(!system().readRegistry(scratch.path(), ".").has_value());
    // Removing what is not there (value or key) is no failure; the key itself stays.
    CHECK(system().removeRegistryValue(scratch.path(), "Gone"));
    CHECK(system().removeRegistryValue(scratch.path() + "\\Nowhere", "x"));
    // An unknown root is an error, unlike a missing key or value below a known one.
    CHECK(!system().removeRegistryValue("HKEY_NOWHERE\\x", "x"));
    // Asks the raw API as well, so the result does not rest on the platform layer's own reading.
    CHECK(rawValue(scratch.relative(), L"Gone") == std::nullopt);
}

TEST_CASE(subkeysAndRecursiveListingInSortedOrder)
{
    ScratchKey scratch;
    const std::string root = scratch.path();
    // Written out of order and in mixed letter case.
    REQUIRE(system().writeRegistry(root + "\\zeta", "v", number(3)));
    REQUIRE(system().writeRegistry(root + "\\Alpha\\Inner", ".", text("inner default")));
    REQUIRE(system().writeRegistry(root + "\\Alpha", "b", text("2")));
    REQUIRE(system().writeRegistry(root + "\\Alpha", "A", text("1")));
    REQUIRE(system().writeRegistry(root + "\\Alpha", ".", text("alpha default")));
    REQUIRE(system().writeRegistry(root + "\\beta", "only", number(7)));
    REQUIRE(system().writeRegistry(root, "top", text("t")));

    // Direct children only: Inner lies one level deeper and appears just under Alpha.
    CHECK_EQ(system().registrySubkeys(root), (std::vector<std::string>{"Alpha", "beta", "zeta"}));
    CHECK_EQ(system().registrySubkeys(root + "\\Alpha"), (std::vector<std::string>{"Inner"}));

    std::vector<std::string> listed;
    // Cutting off the root leaves expected texts free of the process id and tick count, which
    // change from run to run.
    for (const RegistryEntry &entry : system().listRegistry(root))
        listed.push_back(entry.keyPath.substr(root.size()) + " | " + entry.valueName + " | "
                         + describe(entry.value));
    // A key's own values come before its subkeys, the default value first, and a subkey is listed
    // to its full depth before the next begins: \Alpha\Inner precedes \beta.
    CHECK_EQ(listed, (std::vector<std::string>{
                         " | top | text \"t\"",
                         "\\Alpha | . | text \"alpha default\"",
                         "\\Alpha | A | text \"1\"",
                         "\\Alpha | b | text \"2\"",
                         "\\Alpha\\Inner | . | text \"inner default\"",
                         "\\beta | only | int 7",
                         "\\zeta | v | int 3",
                     }));
    // The listed key paths begin with the root's name.
    const auto entries = system().listRegistry("\\" + root + "\\Alpha\\Inner");
    // Guards the index below. The path was passed with a leading backslash, and the listed one
    // must come back without it.
    REQUIRE(entries.size() == 1);
    CHECK_EQ(entries[0].keyPath, root + "\\Alpha\\Inner");
}

TEST_CASE(theOtherRootsAreReachable)
{
    // Read-only checks: HKEY_LOCAL_MACHINE and HKEY_USERS map to their hives.
    const auto version = system().readRegistry(
        "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "CurrentVersion");
    CHECK(version.has_value() && version->kind == RegistryValue::Kind::String && !version->text.empty());
    // A root alone, with no key path behind it, has to be accepted too.
    const auto users = system().registrySubkeys("\\HKEY_USERS");
    CHECK(!users.empty());
}

WINTEST_MAIN()
