#pragma once

// Who may change a file or folder on Linux, as the private folder's and the install folder's
// checks see it: the administrators are root and the process's effective user (the same account
// when elevated).

#include <string>

#include <sys/stat.h>

namespace platform {
namespace detail {

// The file or folder (given lstat's answer for it) is root's or the effective user's.
bool ownedByAdministrator(const struct stat &info);

// The end of a reason for a file or folder that is another account's: " belongs to another
// account (uid N)".
std::string uidText(const struct stat &info);

// A folder above the one that matters (given lstat's answer for it): a real folder that only the
// administrators can rename, replace or re-permission - owned by root or us, and writable by
// group or others only with the sticky bit, which keeps them from renaming what they do not own.
bool ancestorIsSafe(const std::string &path, const struct stat &info, std::string *reason);

}  // namespace detail
}  // namespace platform
