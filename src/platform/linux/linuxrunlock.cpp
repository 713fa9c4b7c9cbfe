#include "platform/linux/linuxrunlock.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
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

// Opens the lock file, making it when missing; -1 on failure. Never follows a symbolic link in
// the file's place, takes nothing but a regular file, and changes the mode only of a file this
// call made (a file put there by someone else, even a hard link to another file, keeps its mode).
int openLockFile(const std::string &path)
{
    const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;
    for (int attempt = 0; attempt < 4; ++attempt) {
        int descriptor = ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0666);
        if (descriptor >= 0) {
            // The umask would keep other accounts from opening the file.
            ::fchmod(descriptor, 0666);
            return descriptor;
        }
        if (errno != EEXIST)
            return -1;
        descriptor = ::open(path.c_str(), flags);
        if (descriptor >= 0) {
            struct stat info;
            if (::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode))
                return descriptor;
            ::close(descriptor);
            return -1;
        }
        // ELOOP (a symbolic link), EACCES and the like end here; ENOENT means the file was
        // removed between the two opens.
        if (errno != ENOENT)
            return -1;
    }
    return -1;
}

}  // namespace

std::string linuxRunLockFile()
{
    return underSystemRoot("var/lock/mirova-installer.lock");
}

std::unique_ptr<RunLock> acquireLinuxRunLock(unsigned waitMs)
{
    using Clock = std::chrono::steady_clock;
    const std::string file = linuxRunLockFile();
    makeLockFolder(file.substr(0, file.rfind('/')));
    const int descriptor = openLockFile(file);
    if (descriptor < 0)
        return nullptr;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0)
            return std::make_unique<FileRunLock>(descriptor);
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            break;
        const Clock::time_point now = Clock::now();
        if (now >= deadline)
            break;
        std::this_thread::sleep_for(std::min<Clock::duration>(std::chrono::milliseconds(50), deadline - now));
    }
    ::close(descriptor);
    return nullptr;
}

}  // namespace platform
