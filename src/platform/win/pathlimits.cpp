/*
 * Splits a path at its backslashes and returns the first component longer than its volume allows,
 * or an empty string if none is; the limit comes from the volume, or is a fixed fallback when the
 * volume can't be queried.
 */
#include "platform/pathlimits.h"

#include <windows.h>

#include <vector>

#include "platform/win/widestring.h"

namespace platform {

namespace {

constexpr DWORD kUsualNameMax = 255;

// The maximum component length of the volume that holds path (its drive or share need not hold
// the folder yet).
DWORD nameMaxFor(const std::wstring &path)
{
    // Room for a backslash and the terminator beyond the path: "D:" has two characters, "D:\" with
    // its NUL takes four.
    std::vector<wchar_t> volume(path.size() + 2);
    if (!GetVolumePathNameW(path.c_str(), volume.data(), DWORD(volume.size())))
        return kUsualNameMax;
    DWORD limit = 0;
    if (!GetVolumeInformationW(volume.data(), nullptr, 0, nullptr, &limit, nullptr, nullptr, 0) || limit == 0)
        return kUsualNameMax;
    return limit;
}

}  // namespace

std::string overlongPathComponent(const std::string &path)
{
    const std::optional<std::wstring> wide = win::toWide(path);
    // Empty here means the path could not be converted, which callers can't tell from "nothing too
    // long".
    if (!wide)
        return {};
    const std::wstring full = win::withBackslashes(*wide);
    const DWORD limit = nameMaxFor(full);
    std::size_t start = 0;
    while (start <= full.size()) {
        std::size_t end = full.find(L'\\', start);
        if (end == std::wstring::npos)
            end = full.size();
        // Counted in UTF-16 units, not UTF-8 bytes: with a limit of 255, 255 units pass and 256
        // are returned.
        if (end - start > limit)
            return win::toUtf8(full.substr(start, end - start));
        // Past the last component this is size + 1, which ends the loop.
        start = end + 1;
    }
    return {};
}

}  // namespace platform
