#include "platform/installfolder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/ownership.h"

namespace platform {

namespace {

using detail::ancestorIsSafe;
using detail::ownedByAdministrator;
using detail::uidText;

// An entry of the install folder's tree, or the folder itself: owned by root or us and writable
// by nobody else. The sticky bit does not help here: whoever may write a folder may add to it.
bool entryIsSafe(const std::string &path, const struct stat &info, std::string *reason)
{
    std::string problem;
    if (S_ISLNK(info.st_mode))
        problem = path + " is a symbolic link";
    else if (!ownedByAdministrator(info))
        problem = path + uidText(info);
    else if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        problem = path + " can be written by other accounts";
    if (!problem.empty() && reason)
        *reason = problem;
    return problem.empty();
}

// The names of an absolute path's components ("/srv//x/" gives "srv", "x"), or false for a
// relative path or one with "." or ".." in it: such a path names another folder than it shows.
bool splitAbsolute(const std::string &path, std::vector<std::string> *names, std::string *reason)
{
    if (path.empty() || path[0] != '/') {
        if (reason)
            *reason = path + " is not an absolute path";
        return false;
    }
    std::size_t start = 0;
    while (start < path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string name = path.substr(start, end - start);
        if (name == "." || name == "..") {
            if (reason)
                *reason = path + " is not a plain absolute path";
            return false;
        }
        if (!name.empty())
            names->push_back(name);
        start = end + 1;
    }
    return true;
}

std::string joined(const std::string &folder, const std::string &name)
{
    return folder == "/" ? folder + name : folder + "/" + name;
}

// Closes a descriptor when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    void reset(int fd)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// Everything below the open folder `fd` (shown as `path`) passes entryIsSafe; the walk goes
// through descriptors and never follows a link, and it stops at the first entry that fails.
bool treeIsSafe(int fd, const std::string &path, std::string *reason)
{
    const int own = ::dup(fd);
    DIR *listing = own < 0 ? nullptr : ::fdopendir(own);
    if (!listing) {
        if (own >= 0)
            ::close(own);
        if (reason)
            *reason = path + ": " + std::strerror(errno);
        return false;
    }
    bool safe = true;
    while (safe) {
        errno = 0;  // readdir's end and its failure differ only in errno
        const struct dirent *entry = ::readdir(listing);
        if (!entry) {
            if (errno != 0) {
                safe = false;
                if (reason)
                    *reason = path + ": " + std::strerror(errno);
            }
            break;
        }
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string child = joined(path, name);
        struct stat info {};
        if (::fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (reason)
                *reason = child + ": " + std::strerror(errno);
            safe = false;
        } else if (!entryIsSafe(child, info, reason)) {
            safe = false;
        } else if (S_ISDIR(info.st_mode)) {
            const Descriptor sub(::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (sub.get() < 0) {
                if (reason)
                    *reason = child + ": " + std::strerror(errno);
                safe = false;
            } else {
                safe = treeIsSafe(sub.get(), child, reason);
            }
        }
    }
    ::closedir(listing);
    return safe;
}

}  // namespace

bool onlyAdministratorsCanChangeFolder(const std::string &path, bool wholeTree, std::string *reason)
{
    std::vector<std::string> names;
    if (!splitAbsolute(path, &names, reason))
        return false;
    // From "/" down, by lstat: each folder is checked before anything below it is looked up, so
    // no link is ever followed. The walk ends at the install folder or at the first missing name.
    std::string current = "/";
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0) {
        if (reason)
            *reason = current + ": " + std::strerror(errno);
        return false;
    }
    for (const std::string &name : names) {
        if (!ancestorIsSafe(current, info, reason))
            return false;
        const std::string next = joined(current, name);
        if (::lstat(next.c_str(), &info) != 0) {
            if (errno != ENOENT) {
                if (reason)
                    *reason = next + ": " + std::strerror(errno);
                return false;
            }
            // Not there yet: the run makes the rest itself in `current`, the nearest existing
            // folder, which nobody else may rename or empty (checked above).
            return true;
        }
        current = next;
    }
    // The install folder itself.
    if (S_ISLNK(info.st_mode) || !S_ISDIR(info.st_mode)) {
        if (reason)
            *reason = current + (S_ISLNK(info.st_mode) ? " is a symbolic link" : " is not a folder");
        return false;
    }
    if (!entryIsSafe(current, info, reason))
        return false;
    if (!wholeTree)
        return true;
    const Descriptor folder(::open(current.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat opened {};
    if (folder.get() < 0 || ::fstat(folder.get(), &opened) != 0) {
        if (reason)
            *reason = current + ": " + std::strerror(errno);
        return false;
    }
    if (opened.st_dev != info.st_dev || opened.st_ino != info.st_ino) {
        if (reason)
            *reason = current + " was replaced while it was checked";
        return false;
    }
    return treeIsSafe(folder.get(), current, reason);
}

bool createAdministratorFolder(const std::string &path, std::string *error)
{
    std::vector<std::string> names;
    if (!splitAbsolute(path, &names, error))
        return false;
    // Folder by folder through descriptors: each name is looked up in the folder opened before
    // it, without following a link, so nothing can redirect the walk between two steps.
    std::string current = "/";
    Descriptor folder(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) {
        if (error)
            *error = current + ": " + std::strerror(errno);
        return false;
    }
    for (const std::string &name : names) {
        const std::string next = joined(current, name);
        bool made = false;
        if (::mkdirat(folder.get(), name.c_str(), 0755) == 0) {
            made = true;
        } else if (errno != EEXIST) {
            if (error)
                *error = next + ": " + std::strerror(errno);
            return false;
        }
        const int opened = ::openat(folder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (opened < 0) {
            const int openError = errno;
            struct stat info {};
            const bool known = ::fstatat(folder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
            if (error) {
                if (known && S_ISLNK(info.st_mode))
                    *error = next + " is a symbolic link";
                else if (known && !S_ISDIR(info.st_mode))
                    *error = next + " is not a folder";
                else
                    *error = next + ": " + std::strerror(openError);
            }
            return false;
        }
        folder.reset(opened);
        if (!made) {
            // Kept as it is, but only an administrator's: a folder another account made in the
            // place of a missing one (in a folder like /tmp, between the check and now) is
            // refused, as the check would have refused it.
            struct stat info {};
            if (::fstat(folder.get(), &info) != 0 || !ownedByAdministrator(info)) {
                if (error)
                    *error = next + uidText(info);
                return false;
            }
        } else {
            // Ours, as made: another account could have swapped the name between the two calls.
            struct stat info {};
            if (::fstat(folder.get(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
                if (error)
                    *error = next + " was replaced by another account's folder while it was made";
                return false;
            }
            // The mode asked for, whatever the process's umask.
            if (::fchmod(folder.get(), 0755) != 0) {
                if (error)
                    *error = next + ": " + std::strerror(errno);
                return false;
            }
        }
        current = next;
    }
    return true;
}

std::string firstLinkBelow(const std::string &base, const std::string &path)
{
    std::string top = base;
    while (top.size() > 1 && top.back() == '/')
        top.pop_back();
    const bool inside = !top.empty() && path.compare(0, top.size(), top) == 0
                        && (path.size() == top.size() || path[top.size()] == '/' || top == "/");
    // Each leading part of `path` that ends at a name, from `base` itself down (a path outside
    // `base` from its first name, so that no link on it goes unreported). Every part is looked at
    // only after the one above it was found not to be a link, so none is followed.
    std::size_t end = inside ? top.size() : 0;
    for (;;) {
        if (end > 0) {
            const std::string current = path.substr(0, end);
            struct stat info {};
            if (::lstat(current.c_str(), &info) != 0)
                return {};
            if (S_ISLNK(info.st_mode))
                return current;
        }
        if (end >= path.size())
            return {};
        const std::size_t slash = path.find('/', end + 1);
        end = slash == std::string::npos ? path.size() : slash;
    }
}

}  // namespace platform
