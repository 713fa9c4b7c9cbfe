#pragma once

// Windows' own libraries and programs, always by their full path in the system folders, never
// through the search order: an installer runs from the Downloads folder, where a planted
// "version.dll" or "explorer.exe" could wait to be picked up in its place.

#include <windows.h>

#include <string>

namespace platform {
namespace win {

// Loads a library of the System32 folder by its full path; nullptr when it cannot be loaded.
// The caller keeps the handle (each call raises the library's load count).
HMODULE systemLibrary(const wchar_t *fileName);

// Full path of a program in the Windows folder (e.g. "explorer.exe"); empty when unknown.
std::wstring windowsFolderProgram(const wchar_t *fileName);

// The system's own temporary folder ("<Windows folder>\\Temp\\"); empty when unknown.
std::wstring systemTempFolder();

// The system's text for an error code (UTF-8, without the line end), or "system error <code>".
std::string systemErrorText(DWORD code);

}  // namespace win
}  // namespace platform
