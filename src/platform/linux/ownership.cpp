#include "platform/linux/ownership.h"

#include <unistd.h>

namespace platform {
namespace detail {

bool ownedByAdministrator(const struct stat &info)
{
    return info.st_uid == 0 || info.st_uid == ::geteuid();
}

std::string uidText(const struct stat &info)
{
    return " belongs to another account (uid " + std::to_string(info.st_uid) + ")";
}

bool ancestorIsSafe(const std::string &path, const struct stat &info, std::string *reason)
{
    std::string problem;
    if (S_ISLNK(info.st_mode))
        problem = path + " is a symbolic link";
    else if (!S_ISDIR(info.st_mode))
        problem = path + " is not a folder";
    else if (!ownedByAdministrator(info))
        problem = path + uidText(info);
    else if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info.st_mode & S_ISVTX) == 0)
        problem = path + " can be written by other accounts and has no sticky bit";
    if (!problem.empty() && reason)
        *reason = problem;
    return problem.empty();
}

}  // namespace detail
}  // namespace platform
