#include "platform/privatefolder.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/linuxfolders.h"
#include "platform/linux/ownership.h"

namespace platform {

namespace {

using detail::ancestorIsSafe;
using detail::ownedByAdministrator;

// The folder's real path (no link, no "..", no trailing "/"), or an empty text.
std::string realFolder(const std::string &folder, std::string *reason)
{
    std::vector<char> resolved(PATH_MAX + 1);
    if (!::realpath(folder.c_str(), resolved.data())) {
        if (reason)
            *reason = folder + ": " + std::strerror(errno);
        return {};
    }
    return resolved.data();
}

// Every folder from "/" down to `folder` (a real path) passes ancestorIsSafe.
bool onlyAdministratorsCanRename(const std::string &folder, std::string *reason)
{
    std::vector<std::string> chain{"/"};
    for (std::size_t i = 1; i <= folder.size(); ++i) {
        if (i == folder.size() || folder[i] == '/')
            chain.push_back(folder.substr(0, i));
    }
    for (const std::string &path : chain) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) {
            if (reason)
                *reason = path + ": " + std::strerror(errno);
            return false;
        }
        if (!ancestorIsSafe(path, info, reason))
            return false;
    }
    return true;
}

// The first temporary folder that only the administrators can rename things in, as a real path
// ending with "/": the configured one (TMPDIR), else /tmp. /tmp stands in only for a configured
// folder that other accounts can change; a configured folder that does not exist is a failure
// to report, as any other folder the run cannot make its private folder in.
std::string safeTemporaryFolder(std::string *reason)
{
    std::string refusals;
    for (const std::string &candidate : {linuxTempFolder(), std::string("/tmp/")}) {
        std::string why;
        const std::string real = realFolder(candidate, &why);
        if (real.empty()) {
            if (reason)
                *reason = refusals + (refusals.empty() ? "" : "; ") + why;
            return {};
        }
        if (onlyAdministratorsCanRename(real, &why))
            return real == "/" ? real : real + "/";
        refusals += (refusals.empty() ? "" : "; ") + why;
    }
    if (reason)
        *reason = "no temporary folder that only this account can change: " + refusals;
    return {};
}

}  // namespace

std::string createPrivateFolder(std::string *error)
{
    const std::string parent = safeTemporaryFolder(error);
    if (parent.empty())
        return {};
    std::string pattern = parent + "mirova-private-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkdtemp creates a new folder (never an existing one, never through a link) with mode 0700.
    if (!::mkdtemp(name.data())) {
        if (error)
            *error = std::strerror(errno);
        return {};
    }
    const std::string folder(name.data());
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()
        || (info.st_mode & 0077) != 0) {
        if (error)
            *error = "the new folder is not private";
        ::rmdir(folder.c_str());
        return {};
    }
    return folder;
}

bool onlyAdministratorsCanChange(const std::string &path, std::string *reason)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash + 1 == path.size()) {
        if (reason)
            *reason = path + " is not the full path of a file";
        return false;
    }
    const std::string folder = slash == 0 ? std::string("/") : path.substr(0, slash);
    const std::string real = realFolder(folder, reason);
    if (real.empty())
        return false;
    // The file is used by this path afterwards: a link on the way could be turned elsewhere.
    if (real != folder) {
        if (reason)
            *reason = folder + " is reached through a link (" + real + ")";
        return false;
    }
    if (!onlyAdministratorsCanRename(real, reason))
        return false;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        if (reason)
            *reason = path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        if (reason)
            *reason = path + " is not a plain file";
        return false;
    }
    if (!ownedByAdministrator(info)) {
        if (reason)
            *reason = path + " belongs to another account (uid " + std::to_string(info.st_uid) + ")";
        return false;
    }
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        if (reason)
            *reason = path + " can be written by other accounts";
        return false;
    }
    return true;
}

std::string privateFolderParent()
{
    return safeTemporaryFolder(nullptr);
}

}  // namespace platform
