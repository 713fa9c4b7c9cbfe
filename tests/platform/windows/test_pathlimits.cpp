// The longest name a volume holds, asked before a handed-over folder is created there.
#include "platform/pathlimits.h"
#include "testing.h"

#include <windows.h>

#include <string>

using namespace wintest;

TEST_CASE(overlong_component_is_named)
{
    wchar_t buffer[MAX_PATH];
    const DWORD length = GetCurrentDirectoryW(MAX_PATH, buffer);
    std::string here;
    for (DWORD i = 0; i < length; ++i)
        here += buffer[i] == L'\\' ? '/' : char(buffer[i]);
    const std::string fits(255, 'a');
    const std::string tooLong(256, 'b');
    CHECK_EQ(platform::overlongPathComponent(here + "/" + fits + "/x"), std::string());
    CHECK_EQ(platform::overlongPathComponent(here + "/" + tooLong + "/x"), tooLong);
    // UTF-16 units count: 255 characters of a non-latin script fit.
    std::string cjk;
    for (int i = 0; i < 255; ++i)
        cjk += "\xE7\x94\xA8";
    CHECK_EQ(platform::overlongPathComponent("C:/" + cjk), std::string());
    CHECK_EQ(platform::overlongPathComponent("C:/" + cjk + "\xE7\x94\xA8"), cjk + "\xE7\x94\xA8");
}

WINTEST_MAIN()
