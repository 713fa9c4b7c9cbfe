#include "platform/exclusivefile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

std::string reason(int code)
{
    return std::strerror(code);
}

}  // namespace

PathKind pathKind(const std::string &path)
{
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR ? PathKind::Missing : PathKind::Other;
    if (S_ISLNK(info.st_mode))
        return PathKind::Link;
    if (S_ISDIR(info.st_mode))
        return PathKind::Folder;
    if (S_ISREG(info.st_mode))
        return info.st_nlink > 1 ? PathKind::HardLinkedFile : PathKind::PlainFile;
    return PathKind::Other;
}

int createNewFile(const std::string &path, std::string *error)
{
    // O_EXCL with O_CREAT fails for anything at the name, a symbolic link included (it is not
    // followed, not even a dangling one); O_NOFOLLOW says the same once more. 0666 as any new
    // file of the user's, narrowed by the umask.
    const int descriptor =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
    if (descriptor < 0 && error)
        *error = reason(errno);
    return descriptor;
}

int openExistingFile(const std::string &path, std::string *error)
{
    // Looked at first without opening anything: a device or a pipe is not even opened.
    if (pathKind(path) != PathKind::PlainFile) {
        if (error)
            *error = "not a plain file with one name";
        return -1;
    }
    // O_NOFOLLOW refuses a symbolic link put there since; O_NONBLOCK keeps a pipe put there from
    // blocking the open. What was opened is checked on the descriptor itself.
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0) {
        if (error)
            *error = reason(errno);
        return -1;
    }
    struct stat info;
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1) {
        ::close(descriptor);
        if (error)
            *error = "not a plain file with one name";
        return -1;
    }
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int code = errno;
        ::close(descriptor);
        if (error)
            *error = reason(code);
        return -1;
    }
    return descriptor;
}

int duplicateFile(int descriptor, std::string *error)
{
    const int duplicate = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (duplicate < 0 && error)
        *error = reason(errno);
    return duplicate;
}

bool syncFile(int descriptor, std::string *error)
{
    // The data and what is needed to read it back (the file's size, its blocks); not its times.
    int result;
    do {
        result = ::fdatasync(descriptor);
    } while (result != 0 && errno == EINTR);
    if (result != 0 && error)
        *error = reason(errno);
    return result == 0;
}

void closeFile(int descriptor)
{
    if (descriptor >= 0)
        ::close(descriptor);
}

bool replaceWith(const std::string &from, const std::string &to, std::string *error)
{
    // rename(2) replaces the directory entry `to` atomically; a symbolic link there is replaced
    // itself, and a hard link loses only this name. A folder at `to` fails with EISDIR.
    if (std::rename(from.c_str(), to.c_str()) != 0) {
        if (error)
            *error = reason(errno);
        return false;
    }
    return true;
}

}  // namespace platform
