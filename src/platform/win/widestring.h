#pragma once

// Conversions between the UTF-8 text of the platform interface and the UTF-16 text of the Win32
// services.

#include <optional>
#include <string>

namespace platform {
namespace win {

// nullopt for text that is not valid UTF-8 or that holds a NUL character: such text would reach
// the system as a different name (replacement characters, or cut at the NUL).
std::optional<std::wstring> toWide(const std::string &text);
std::string toUtf8(const wchar_t *text, std::size_t length);
std::string toUtf8(const std::wstring &text);

// "/" to "\\" for the shell and the file services, and back for the interface.
std::wstring withBackslashes(std::wstring path);
std::string withForwardSlashes(std::string path);

// True for "X:\\..." and "\\\\server\\..." paths (after withBackslashes).
bool isAbsolutePath(const std::wstring &path);

}  // namespace win
}  // namespace platform
