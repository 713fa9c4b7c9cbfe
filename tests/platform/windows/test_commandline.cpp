// commandLineArguments() against the system's own splitting: a child program is started with a
// crafted command line and reports what the platform layer split it into.
#include "support.h"
#include "testing.h"

using namespace wintest;

namespace {

// Each call gets its own folder, so a report can't be left over from an earlier row. nullopt
// covers a child that did not start, ran out of time or exited with an error, as well as a
// malformed report.
std::optional<std::vector<std::string>> splitByChild(const std::wstring &commandLine)
{
    const std::wstring out = freshFolder(L"args") + L"\\arguments.txt";
    // The program to start is passed apart from the command line, so the line's first item may
    // name something else entirely.
    const auto code = runProgram(childProgram(), commandLine,
                                 {{L"MIROVA_CHILD_MODE", L"args"}, {L"MIROVA_CHILD_OUT", out}});
    if (!code || *code != 0)
        return std::nullopt;
    return readReportedArguments(out);
}

}  // namespace

TEST_CASE(splitsLikeTheSystem)
{
    struct Case {
        const char *label;
        std::wstring commandLine;  // after the program name
        std::vector<std::string> expected;
    };
    // Without the C++ escapes, the backslash row reads "C:\dir\\" next: two backslashes before a
    // quote become one and the quote still closes the argument, giving C:\dir\. Backslashes with
    // no quote after them stay as they are, however many. The UTF-8 literal is broken before "che"
    // because a hex escape would take the c as another digit.
    const std::vector<Case> cases = {
        {"elevated continuation", L"\"C:/Program Files/Mirova Render\" \"D:/Mirova WorkSpace\" \"1\" \"0\"",
         {"C:/Program Files/Mirova Render", "D:/Mirova WorkSpace", "1", "0"}},
        {"elevated continuation, non-ASCII folders",
         L"\"C:/Program Files/\u7c73\u6d1b\u74e6 \u6e32\u67d3\" \"D:/Arbeitsfl\u00e4che/\u041f\u0440\u043e\u0435\u043a\u0442 \U0001F600\" \"0\" \"1\"",
         {"C:/Program Files/\xe7\xb1\xb3\xe6\xb4\x9b\xe7\x93\xa6 \xe6\xb8\xb2\xe6\x9f\x93",
          "D:/Arbeitsfl\xc3\xa4" "che/\xd0\x9f\xd1\x80\xd0\xbe\xd0\xb5\xd0\xba\xd1\x82 \xf0\x9f\x98\x80", "0", "1"}},
        {"runs of blanks and tabs", L"a   b\t\tc ", {"a", "b", "c"}},
        {"empty quoted argument", L"\"\" x \"\"", {"", "x", ""}},
        {"escaped quotes", L"\"say \\\"hi\\\"\" x", {"say \"hi\"", "x"}},
        {"folder ending in a backslash", L"\"C:\\dir\\\\\" next", {"C:\\dir\\", "next"}},
        {"backslashes not before a quote stay", L"C:\\a\\\\b", {"C:\\a\\\\b"}},
        {"quote in the middle of a word", L"ab\"c d\"e f", {"abc de", "f"}},
        {"no arguments", L"", {}},
    };
    const std::string program = utf8(childProgram());
    for (const Case &c : cases) {
        Row row(c.label);
        // The program is quoted since its folder may contain blanks. The separating blank is left
        // out when nothing follows, so the "no arguments" row ends right at the closing quote.
        const std::wstring line = L"\"" + childProgram() + L"\"" + (c.commandLine.empty() ? L"" : L" ")
            + c.commandLine;
        const auto arguments = splitByChild(line);
        CHECK(arguments.has_value());
        if (!arguments)
            continue;
        // The child reports the program as item 0, without its quotes, so it goes before the row's
        // own arguments.
        std::vector<std::string> expected{program};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        CHECK_EQ(*arguments, expected);
    }
}

TEST_CASE(programPathComesFirstAsWritten)
{
    // The first item is the program as the command line names it, blanks and all; it need not
    // be quoted when it has no blank.
    struct Case {
        // The names in these rows need not exist: splitByChild starts the helper program whatever
        // the first item says.
        const char *label;
        std::wstring first;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"quoted path with blanks", L"\"C:\\Program Files\\Mirova Render\\InstallWizard.exe\"",
         "C:\\Program Files\\Mirova Render\\InstallWizard.exe"},
        {"bare name", L"InstallWizard.exe", "InstallWizard.exe"},
        {"non-ASCII name", L"\"D:\\\u4e0b\u8f7d\\\u5b89\u88c5.exe\"",
         "D:\\\xe4\xb8\x8b\xe8\xbd\xbd\\\xe5\xae\x89\xe8\xa3\x85.exe"},
    };
    for (const Case &c : cases) {
        Row row(c.label);
        // The extra "1" shows where the first item ends: a path split at its blanks would give
        // more than two items.
        const auto arguments = splitByChild(c.first + L" \"1\"");
        CHECK(arguments.has_value());
        if (arguments)
            CHECK_EQ(*arguments, (std::vector<std::string>{c.expected, "1"}));
    }
}

WINTEST_MAIN()
