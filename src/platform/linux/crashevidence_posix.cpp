#include "platform/crashevidence.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

// Set once at start-up, read in signal handlers: plain values, no locks.
std::atomic<int> logDescriptor{-1};
std::atomic<FlushLog> flushBeforeWriting{nullptr};
std::atomic<bool> flushed{false};

void writeAll(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

void flushLogOnce()
{
    const FlushLog flush = flushBeforeWriting.load();
    if (flush && !flushed.exchange(true))
        flush();
}

}  // namespace

bool crashesNeedProgramTrace()
{
    return true;
}

bool recordCrashesBeside(const std::string &logFile, FlushLog flushLog)
{
    // Appending: the text lands after whatever the log's own writer has put there, and no child
    // process (7-Zip, the launcher, the elevated copy) inherits the descriptor.
    const int fd = ::open(logFile.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0)
        return false;
    flushBeforeWriting.store(flushLog);
    const int previous = logDescriptor.exchange(fd);
    if (previous >= 0)
        ::close(previous);
    return true;
}

void writeCrashText(const char *data, std::size_t size)
{
    flushLogOnce();
    writeAll(STDERR_FILENO, data, size);
    const int fd = logDescriptor.load();
    if (fd >= 0)
        writeAll(fd, data, size);
}

void recordFatalError(const char *message)
{
    const int fd = logDescriptor.load();
    if (fd < 0)
        return;
    flushLogOnce();
    static const char prefix[] = "*** fatal error: ";
    writeAll(fd, prefix, sizeof prefix - 1);
    writeAll(fd, message, std::strlen(message));
    writeAll(fd, "\n", 1);
}

}  // namespace platform
