// Version resources, self-registering libraries and the restricted library search, with the
// fixture libraries built beside the tests (fixtures/).
#include "platform/platform.h"
#include "support.h"
#include "testing.h"

using namespace wintest;

namespace {

platform::Platform &system() { return platform::systemPlatform(); }

std::string fixture(const wchar_t *name)
{
    return utf8(fixtureFolder() + L"\\" + name);
}

// The path with "/" separators, as the installer's members carry them.
std::string forwardSlashes(std::string path)
{
    for (char &c : path)
        if (c == '\\')
            c = '/';
    return path;
}

}  // namespace

TEST_CASE(fileVersionComesFromTheFirstTranslation)
{
    const std::wstring textFile = freshFolder(L"version") + L"\\notes.dll";
    REQUIRE(writeFile(textFile, "not a library"));
    struct Case {
        const char *label;
        std::string path;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"Chinese 0804/04b0 first", fixture(L"fixture_selfreg.dll"), "1.0.0.3"},
        {"English 0409/04b0 first", fixture(L"fixture_english.dll"), "2.5.0.7"},
        {"forward slashes", forwardSlashes(fixture(L"fixture_english.dll")), "2.5.0.7"},
        {"no version resource", fixture(L"fixture_dependency.dll"), ""},
        {"not a library", utf8(textFile), ""},
        {"missing file", fixture(L"missing.dll"), ""},
        {"empty path", "", ""},
    };
    for (const Case &c : cases) {
        Row row(c.label);
        CHECK_EQ(system().fileVersion(c.path), c.expected);
    }
}

TEST_CASE(registerLibraryCallsDllRegisterServer)
{
    const std::wstring trace = freshFolder(L"trace") + L"\\trace.txt";
    SetEnvironmentVariableW(L"MIROVA_FIXTURE_TRACE", trace.c_str());

    bool hadExport = false;
    CHECK(system().registerLibrary(forwardSlashes(fixture(L"fixture_selfreg.dll")), &hadExport));
    CHECK(hadExport);
    // Called once, with its dependency (beside it) loaded.
    CHECK_EQ(readFile(trace), std::optional<std::string>("DllRegisterServer 42\n"));

    struct Case {
        const char *label;
        std::string path;
        bool loads;
    };
    const std::vector<Case> cases = {
        {"library without the export", fixture(L"fixture_english.dll"), true},
        {"missing library", fixture(L"missing.dll"), false},
        {"bare name (would go through the search order)", "fixture_selfreg.dll", false},
        {"relative path", "fixtures/fixture_selfreg.dll", false},
    };
    for (const Case &c : cases) {
        Row row(c.label);
        hadExport = true;
        CHECK_EQ(system().registerLibrary(c.path, &hadExport), c.loads);
        CHECK(!hadExport);
    }
    // None of them called a registration.
    CHECK_EQ(readFile(trace), std::optional<std::string>("DllRegisterServer 42\n"));
    SetEnvironmentVariableW(L"MIROVA_FIXTURE_TRACE", nullptr);
}

TEST_CASE(hardenedSearchRefusesAPlantedLibrary)
{
    // fixture_plant.dll lies beside the child program. Without hardening a load by bare name
    // finds it there (so the check below can see a planted library at all); with hardening it
    // is refused, while a library loaded by full path still gets its dependency from its own
    // folder, here one with a blank and non-ASCII letters.
    const std::wstring child = childProgram();
    CHECK_EQ(runProgram(child, L"child", {{L"MIROVA_CHILD_MODE", L"plant"}}), std::optional<DWORD>(0));

    const std::wstring folder = freshFolder(L"\u63d2\u4ef6 lib");
    for (const wchar_t *name : {L"fixture_selfreg.dll", L"fixture_dependency.dll"}) {
        REQUIRE(CopyFileW((fixtureFolder() + L"\\" + name).c_str(), (folder + L"\\" + name).c_str(),
                          FALSE));
    }
    const std::wstring trace = folder + L"\\trace.txt";
    const auto code = runProgram(child, L"child",
                                 {{L"MIROVA_CHILD_MODE", L"hardened"},
                                  {L"MIROVA_CHILD_LIBRARY", folder + L"\\fixture_selfreg.dll"},
                                  {L"MIROVA_FIXTURE_TRACE", trace}});
    // 0: refused the planted library and registered the other; 2: loaded the planted one;
    // 3: the registration failed; 4: the restriction could not be set.
    CHECK_EQ(code, std::optional<DWORD>(0));
    CHECK_EQ(readFile(trace), std::optional<std::string>("DllRegisterServer 42\n"));
}

WINTEST_MAIN()
