#include "platform/linux/linuxprocesses.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

std::string baseName(const std::string &path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The executable's full path from /proc/<pid>/exe; "" when the link cannot be read (another
// account's process, for an ordinary account, or one that has ended).
std::string executablePath(const std::string &pid)
{
    char target[PATH_MAX];
    const ssize_t length = ::readlink(("/proc/" + pid + "/exe").c_str(), target, sizeof target - 1);
    if (length <= 0)
        return {};
    std::string path(target, static_cast<std::size_t>(length));
    // A replaced or removed executable still names the file the process runs.
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size()
        && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.resize(path.size() - deleted.size());
    return path;
}

std::string executableName(const std::string &pid, const std::string &path)
{
    if (!path.empty())
        return baseName(path);
    const auto cmdline = readProcessFile("/proc/" + pid + "/cmdline");
    if (cmdline && !cmdline->empty()) {
        const std::string first = cmdline->substr(0, cmdline->find('\0'));
        if (!first.empty())
            return baseName(first);
    }
    auto comm = readProcessFile("/proc/" + pid + "/comm");
    if (!comm)
        return {};
    if (!comm->empty() && comm->back() == '\n')
        comm->pop_back();
    return *comm;
}

// The real user id from the "Uid:" line of /proc/<pid>/status; -1 when it cannot be read.
long realUserOf(const std::string &pid)
{
    const auto status = readProcessFile("/proc/" + pid + "/status");
    if (!status)
        return -1;
    const auto at = status->find("\nUid:");
    if (at == std::string::npos)
        return -1;
    char *end = nullptr;
    const char *digits = status->c_str() + at + 5;
    const long uid = std::strtol(digits, &end, 10);
    return end == digits ? -1 : uid;
}

}  // namespace

// Plain reads, not a stream: a file stream's buffer throws when read() fails, and read() does fail
// (ESRCH) on the /proc file of a process that ended after the open, which happens in every scan
// on a busy machine.
std::optional<std::string> readProcessFile(const std::string &path)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0)
        return std::nullopt;
    std::string text;
    char buffer[4096];
    // Reads until read() returns 0, as files in /proc generally report no usable size beforehand.
    // A failure after some blocks discards the text gathered so far, so a caller never takes a
    // part for the whole.
    for (;;) {
        const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
        if (got > 0) {
            text.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        ::close(descriptor);
        if (got < 0)
            return std::nullopt;
        return text;
    }
}

bool validUtf8(const std::string &text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        std::uint32_t code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            code = c & 0x07;
        } else {
            // Reached by a stray continuation byte (0x80 to 0xBF), by 0xC0 and 0xC1, which could
            // only begin overlong forms, and by 0xF5 and above, which would lie past U+10FFFF.
            return false;
        }
        // The last continuation byte sits at i + extra, so this keeps the loop below inside the
        // text: E2 82 alone has 0 + 2 >= 2 and is refused.
        if (i + extra >= text.size())
            return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
            code = (code << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if ((extra == 2 && code < 0x800) || (extra == 3 && (code < 0x10000 || code > 0x10FFFF))
            || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

std::optional<std::vector<std::string>> processArguments(const std::string &pid)
{
    const auto text = readProcessFile("/proc/" + pid + "/cmdline");
    if (!text || text->empty())
        return std::nullopt;
    std::vector<std::string> items;
    std::string::size_type start = 0;
    // A NUL ends an item rather than separating two, so an empty argument in the middle is kept
    // while the final NUL adds no empty item.
    while (start < text->size()) {
        auto end = text->find('\0', start);
        if (end == std::string::npos)
            end = text->size();
        items.push_back(text->substr(start, end - start));
        start = end + 1;
    }
    for (const std::string &item : items) {
        if (!validUtf8(item))
            return std::nullopt;
    }
    return items;
}

std::vector<ProcessEntry> linuxProcesses()
{
    std::vector<ProcessEntry> list;
    const uid_t ownUser = ::getuid();
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return list;
    while (const dirent *entry = ::readdir(proc)) {
        const std::string name = entry->d_name;
        if (name.empty() || name.size() > 10)
            continue;
        bool digits = true;
        for (const char c : name)
            digits = digits && std::isdigit(static_cast<unsigned char>(c));
        if (!digits)
            continue;
        ProcessEntry process;
        process.exePath = executablePath(name);
        process.exeName = executableName(name, process.exePath);
        const long uid = realUserOf(name);
        // A process that ended while the list was taken leaves nothing to read.
        if (process.exeName.empty() || uid < 0)
            continue;
        process.pid = static_cast<std::uint32_t>(std::strtoul(name.c_str(), nullptr, 10));
        process.sameAccount = static_cast<uid_t>(uid) == ownUser;
        list.push_back(process);
    }
    ::closedir(proc);
    return list;
}

}  // namespace platform
