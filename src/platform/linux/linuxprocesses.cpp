#include "platform/linux/linuxprocesses.h"

#include <cctype>
#include <climits>
#include <cstdint>
#include <fstream>
#include <iterator>

#include <dirent.h>
#include <unistd.h>

namespace platform {

namespace {

std::string baseName(const std::string &path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<std::string> readText(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad())
        return std::nullopt;
    return text;
}

std::string executableName(const std::string &pid)
{
    char target[PATH_MAX];
    const ssize_t length = ::readlink(("/proc/" + pid + "/exe").c_str(), target, sizeof target - 1);
    if (length > 0) {
        std::string path(target, static_cast<std::size_t>(length));
        // A replaced or removed executable still names the file the process runs.
        const std::string deleted = " (deleted)";
        if (path.size() > deleted.size()
            && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
            path.resize(path.size() - deleted.size());
        return baseName(path);
    }
    const auto cmdline = readText("/proc/" + pid + "/cmdline");
    if (cmdline && !cmdline->empty()) {
        const std::string first = cmdline->substr(0, cmdline->find('\0'));
        if (!first.empty())
            return baseName(first);
    }
    auto comm = readText("/proc/" + pid + "/comm");
    if (!comm)
        return {};
    if (!comm->empty() && comm->back() == '\n')
        comm->pop_back();
    return *comm;
}

}  // namespace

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
            return false;
        }
        if (i + extra >= text.size())
            return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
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
    const auto text = readText("/proc/" + pid + "/cmdline");
    if (!text || text->empty())
        return std::nullopt;
    std::vector<std::string> items;
    std::string::size_type start = 0;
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
        const std::string exe = executableName(name);
        // A process that ended while the list was taken leaves nothing to read.
        if (!exe.empty())
            list.push_back({exe, static_cast<std::uint32_t>(std::stoul(name))});
    }
    ::closedir(proc);
    return list;
}

}  // namespace platform
