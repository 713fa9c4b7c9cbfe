#include "platform/leftoverfolders.h"

#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// The random part of a leftover's name: at least six letters or digits.
bool isLeftoverName(const char *name, const std::string &prefix)
{
    if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0)
        return false;
    const char *random = name + prefix.size();
    std::size_t length = 0;
    for (; random[length] != '\0'; ++length) {
        const char c = random[length];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return length >= 6;
}

// Removes the folder `name` in the folder open as parentFd with everything in it. Each entry is
// opened relative to its folder without following a link, so a link is removed itself.
bool removeTreeAt(int parentFd, const char *name)
{
    const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    bool removedAll = true;
    while (const dirent *entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        struct stat info {};
        if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            removedAll = false;
            continue;
        }
        const bool removed = S_ISDIR(info.st_mode) ? removeTreeAt(fd, entry->d_name)
                                                   : ::unlinkat(fd, entry->d_name, 0) == 0;
        removedAll = removedAll && removed;
    }
    ::closedir(dir);
    return removedAll && ::unlinkat(parentFd, name, AT_REMOVEDIR) == 0;
}

}  // namespace

std::vector<std::string> removeLeftoverFolders(const std::string &parent, const std::string &prefix,
                                               bool /*administrators: the effective user either way*/,
                                               std::vector<std::string> *failed)
{
    std::vector<std::string> removed;
    if (parent.empty() || prefix.empty())
        return removed;
    const std::string folder = parent.back() == '/' ? parent : parent + "/";
    const int parentFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0)
        return removed;
    // The names first: the folder changes while they are removed.
    std::vector<std::string> names;
    if (DIR *dir = ::fdopendir(::dup(parentFd))) {
        while (const dirent *entry = ::readdir(dir)) {
            if (isLeftoverName(entry->d_name, prefix))
                names.emplace_back(entry->d_name);
        }
        ::closedir(dir);
    }
    for (const std::string &name : names) {
        struct stat info {};
        if (::fstatat(parentFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode)
            || info.st_uid != ::geteuid())
            continue;
        if (removeTreeAt(parentFd, name.c_str()))
            removed.push_back(folder + name);
        else if (failed)
            failed->push_back(folder + name);
    }
    ::close(parentFd);
    return removed;
}

}  // namespace platform
