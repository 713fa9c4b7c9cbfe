#pragma once

// Helpers of the Windows tests: their own conversions (independent of the code under test),
// fresh folders, files and child processes.

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace wintest {

std::wstring wide(const std::string &utf8);
std::string utf8(const std::wstring &text);

// The folder of the running test program, "\\" separators, no trailing separator.
std::wstring programFolder();
// The folder holding the build-time fixture libraries.
std::wstring fixtureFolder();
// The helper program that reports its own command line (child.cpp).
std::wstring childProgram();

// A new empty folder below the temporary folder whose name ends with label.
std::wstring freshFolder(const std::wstring &label);

bool fileExists(const std::wstring &path);
bool folderExists(const std::wstring &path);
std::optional<std::string> readFile(const std::wstring &path);
bool writeFile(const std::wstring &path, const std::string &content);

// Waits until path exists (a child writes it), at most timeoutMs.
bool waitForFile(const std::wstring &path, DWORD timeoutMs);

// Runs program with exactly this command line (its first item need not name the program), with
// extra environment variables, and waits for it. nullopt when it could not start or did not end
// within timeoutMs (it is then terminated).
std::optional<DWORD> runProgram(const std::wstring &program, const std::wstring &commandLine,
                                const std::vector<std::pair<std::wstring, std::wstring>> &env,
                                DWORD timeoutMs = 30000);

// The arguments a child in "args" mode wrote (see child.cpp).
std::optional<std::vector<std::string>> readReportedArguments(const std::wstring &path);

}  // namespace wintest
