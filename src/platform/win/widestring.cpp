/*
 * Converts between UTF-8 and UTF-16 by calling the Win32 functions twice, first to measure and
 * then to fill, and adjusts and tests the separators of paths.
 */
#include "platform/win/widestring.h"

#include <windows.h>

#include <algorithm>

namespace platform {
namespace win {

std::optional<std::wstring> toWide(const std::string &text)
{
    // The system call fails on a length of zero, so empty text is answered here and not mistaken
    // for invalid text.
    if (text.empty())
        return std::wstring();
    if (text.find('\0') != std::string::npos)
        return std::nullopt;
    // The explicit length keeps a terminator out of the count: the two bytes of "é" give a length
    // of 1.
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                           static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0)
        return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        &wide[0], length);
    return wide;
}

// Less strict than toWide: an unpaired surrogate becomes the replacement character instead of
// failing the conversion.
std::string toUtf8(const wchar_t *text, std::size_t length)
{
    if (!text || length == 0)
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                         nullptr, nullptr);
    if (size <= 0)
        return {};
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), &utf8[0], size, nullptr,
                        nullptr);
    return utf8;
}

std::string toUtf8(const std::wstring &text)
{
    return toUtf8(text.data(), text.size());
}

std::wstring withBackslashes(std::wstring path)
{
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return path;
}

std::string withForwardSlashes(std::string path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// "C:\x" passes; "C:x", which depends on the drive's current folder, and "C:/x" do not.
bool isAbsolutePath(const std::wstring &path)
{
    if (path.size() >= 3 && path[1] == L':' && path[2] == L'\\')
        return (path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z');
    return path.size() > 2 && path[0] == L'\\' && path[1] == L'\\';
}

}  // namespace win
}  // namespace platform
