#include "platform/linux/linuxrunlock.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/linuxfolders.h"

namespace platform {

namespace {

// The lock belongs to the open file description: it is dropped when the descriptor is closed,
// by this object or by the kernel when the process ends. A second open of the same file, even in
// this process, is a different description and does not get the lock while this one holds it.
class FileRunLock final : public RunLock {
public:
    explicit FileRunLock(int descriptor) : descriptor_(descriptor) {}
    ~FileRunLock() override { ::close(descriptor_); }
    FileRunLock(const FileRunLock &) = delete;
    FileRunLock &operator=(const FileRunLock &) = delete;

private:
    int descriptor_;
};

// Makes a folder with exactly this mode (the umask would take rights away); nothing when it exists.
void makeFolder(const std::string &folder, mode_t mode)
{
    if (::mkdir(folder.c_str(), 0700) != 0)
        return;
    // Set through a descriptor of the folder just made, never through a name that could have been
    // replaced by a symbolic link in between.
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        return;
    ::fchmod(descriptor, mode);
    ::close(descriptor);
}

// Makes the lock folder and its missing parents. Every account must reach the lock whichever
// account came first: the folders above it get 0755, the lock folder itself the mode of the
// system's /run/lock (1777, sticky), so that any account can make the lock file there.
void makeLockFolder(const std::string &folder)
{
    std::string::size_type at = 1;
    while ((at = folder.find('/', at)) != std::string::npos) {
        makeFolder(folder.substr(0, at), 0755);
        ++at;
    }
    makeFolder(folder, 01777);
}

std::string octal(mode_t mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// What lies in the lock file's place, in words for the log.
std::string kindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return "a file";
    if (S_ISLNK(mode))
        return "a symbolic link";
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a named pipe";
    if (S_ISSOCK(mode))
        return "a socket";
    return "a device";
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Only an administrator may take away what another account put in the (sticky) lock folder.
bool isAdministrator()
{
    return ::geteuid() == 0;
}

// A lock file that serves every account for good: a plain file of the administrator that every
// account may open, under no other name. The owner of any other file can take it away from the
// others at any time (a chmod to 0600, or its removal), and a file with a second name elsewhere
// is not the lock's alone.
bool servesEveryAccount(const struct stat &info)
{
    return S_ISREG(info.st_mode) && info.st_uid == 0 && (info.st_mode & 0666) == 0666 && info.st_nlink == 1;
}

struct OpenedLockFile {
    int descriptor = -1;
    bool made = false;  // this call made the file
    // When descriptor < 0: why the lock cannot be used.
    std::string problem;
    // Something other than a file is in the lock file's place (seen describes it); nobody can
    // hold it as the lock, so an administrator's run may put it aside.
    bool replaceable = false;
    struct stat seen {};
};

// Opens the lock file, making it when missing. Never follows a symbolic link in the file's place,
// takes nothing but a regular file, and changes the mode only of a file this call made (a file
// put there by someone else, even a hard link to another file, keeps its mode).
OpenedLockFile openLockFile(const std::string &path)
{
    OpenedLockFile opened;
    const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;
    for (int attempt = 0; attempt < 4; ++attempt) {
        int descriptor = ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0666);
        if (descriptor >= 0) {
            // The umask would keep other accounts from opening the file.
            ::fchmod(descriptor, 0666);
            opened.descriptor = descriptor;
            opened.made = true;
            return opened;
        }
        if (errno != EEXIST) {
            const int error = errno;
            const std::string folder = path.substr(0, path.rfind('/'));
            opened.problem = "the lock file " + path + " cannot be made in " + folder + ": " + std::strerror(error);
            return opened;
        }
        descriptor = ::open(path.c_str(), flags);
        const int error = errno;
        if (descriptor >= 0) {
            if (::fstat(descriptor, &opened.seen) == 0 && S_ISREG(opened.seen.st_mode)) {
                opened.descriptor = descriptor;
                return opened;
            }
            ::close(descriptor);
            opened.replaceable = true;
            opened.problem = kindOf(opened.seen.st_mode) + " is in place of the lock file " + path;
            return opened;
        }
        // ENOENT: the file was removed between the two opens.
        if (error == ENOENT)
            continue;
        if (::lstat(path.c_str(), &opened.seen) != 0) {
            if (errno == ENOENT)
                continue;
            opened.problem = "the lock file " + path + " cannot be opened: " + std::strerror(error);
            return opened;
        }
        if (!S_ISREG(opened.seen.st_mode)) {
            // ELOOP (a symbolic link), EISDIR (a folder), ENXIO (a socket).
            opened.replaceable = true;
            opened.problem = kindOf(opened.seen.st_mode) + " is in place of the lock file " + path;
        } else if (error == EACCES) {
            opened.problem = "the lock file " + path + " of account " + std::to_string(opened.seen.st_uid)
                + " has mode " + octal(opened.seen.st_mode) + " and does not let this account open it";
        } else {
            opened.problem = "the lock file " + path + " cannot be opened: " + std::strerror(error);
        }
        return opened;
    }
    opened.problem = "the lock file " + path + " keeps disappearing";
    return opened;
}

// Moves whatever is at path to a new name beside it; that name, or empty when it cannot be moved.
std::string moveAside(const std::string &path)
{
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string aside = path + ".unusable-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
        // Never over an existing name: what is there may belong to someone.
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0)
            return aside;
        if (errno == EINVAL || errno == ENOSYS) {
            // A file system without the flag: the name was free a moment ago.
            struct stat info;
            if (::lstat(aside.c_str(), &info) == 0)
                continue;
            if (::rename(path.c_str(), aside.c_str()) == 0)
                return aside;
        }
        if (errno != EEXIST)
            return {};
    }
    return {};
}

// An administrator's run puts aside what is at path: expected (a non-file seen there, or the
// file this call holds locked) and anything else that is no lock anybody holds. A file that
// replaced the expected thing in the meantime may be another run's lock: it goes back under its
// name at once. Returns what was done, for the log, or empty when nothing was moved.
std::string replaceAtLockName(const std::string &path, const struct stat &expected)
{
    const std::string aside = moveAside(path);
    if (aside.empty())
        return {};
    struct stat moved;
    if (::lstat(aside.c_str(), &moved) != 0)
        return {};
    if (S_ISREG(moved.st_mode) && !sameFile(moved, expected)) {
        // link() never replaces a name another run has made meanwhile.
        if (::link(aside.c_str(), path.c_str()) == 0)
            ::unlink(aside.c_str());
        return {};
    }
    // A folder is removed only when empty: an administrator's run never walks into a tree that
    // another account controls.
    const bool removed = S_ISDIR(moved.st_mode) ? ::rmdir(aside.c_str()) == 0 : ::unlink(aside.c_str()) == 0;
    std::string note = "replaced " + kindOf(moved.st_mode) + " of account " + std::to_string(moved.st_uid);
    if (S_ISREG(moved.st_mode))
        note += " with mode " + octal(moved.st_mode);
    note += " in place of the lock file " + path;
    if (!removed)
        note += " (kept as " + aside + ")";
    return note;
}

enum class LockWait { Locked, TimedOut, Failed };

LockWait lockWithin(int descriptor, std::chrono::steady_clock::time_point deadline)
{
    using Clock = std::chrono::steady_clock;
    for (;;) {
        if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0)
            return LockWait::Locked;
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            return LockWait::Failed;
        const Clock::time_point now = Clock::now();
        if (now >= deadline)
            return LockWait::TimedOut;
        std::this_thread::sleep_for(std::min<Clock::duration>(std::chrono::milliseconds(50), deadline - now));
    }
}

RunLockResult unusable(std::string problem)
{
    RunLockResult result;
    result.status = RunLockStatus::Unusable;
    result.detail = std::move(problem);
    return result;
}

}  // namespace

std::string linuxRunLockFile()
{
    return underSystemRoot("var/lock/mirova-installer.lock");
}

// The lock is the flock of the file under the lock name. An administrator's run may give the
// name to a new file (replacing one that does not serve every account); it does so only while
// it holds the old file's lock, and every taker checks after its flock that the name still
// leads to the file it locked, so a file that lost its name never counts as the lock.
RunLockResult acquireLinuxRunLock(unsigned waitMs)
{
    const std::string file = linuxRunLockFile();
    makeLockFolder(file.substr(0, file.rfind('/')));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    std::string repaired;
    for (int attempt = 0; attempt < 8; ++attempt) {
        OpenedLockFile opened = openLockFile(file);
        if (opened.descriptor < 0) {
            if (opened.replaceable && isAdministrator()) {
                const std::string note = replaceAtLockName(file, opened.seen);
                if (!note.empty()) {
                    repaired = note;
                    continue;
                }
            }
            return unusable(opened.problem);
        }
        const int descriptor = opened.descriptor;
        const LockWait wait = lockWithin(descriptor, deadline);
        if (wait != LockWait::Locked) {
            const int error = errno;
            ::close(descriptor);
            if (wait == LockWait::TimedOut) {
                RunLockResult result;
                result.status = RunLockStatus::Held;
                return result;
            }
            return unusable("the lock file " + file + " cannot be locked: " + std::strerror(error));
        }
        struct stat held;
        struct stat named;
        if (::fstat(descriptor, &held) != 0 || ::lstat(file.c_str(), &named) != 0 || !sameFile(held, named)) {
            // The name went to another file while this call waited.
            ::close(descriptor);
            continue;
        }
        if (isAdministrator() && !opened.made && !servesEveryAccount(held)) {
            // Held by this call, so no other run holds it: a file that serves every account takes
            // its name. Should that fail, this run still holds a sound lock. (A file this call
            // made is as good as this file system allows; it is never replaced again.)
            const std::string note = replaceAtLockName(file, held);
            if (!note.empty()) {
                repaired = note;
                ::close(descriptor);
                continue;
            }
        }
        RunLockResult result;
        result.status = RunLockStatus::Acquired;
        result.lock = std::make_unique<FileRunLock>(descriptor);
        result.detail = repaired;
        return result;
    }
    return unusable("the lock file " + file + " keeps changing");
}

}  // namespace platform
