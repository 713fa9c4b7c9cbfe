#include "platform/privatefolder.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/linuxfolders.h"

namespace platform {

std::string createPrivateFolder(std::string *error)
{
    std::string pattern = linuxTempFolder() + "mirova-private-XXXXXX";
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

}  // namespace platform
