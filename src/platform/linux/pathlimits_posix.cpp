/*
 * Finds the first component of a path that is longer than its file system allows. The limit is
 * taken once, from the nearest existing folder, and applied to all components.
 */
#include "platform/pathlimits.h"

#include <climits>

#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr long kUsualNameMax = 255;

// The name limit of the file system that holds the nearest existing folder of path.
long nameMaxFor(std::string path)
{
    while (!path.empty()) {
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            const long limit = ::pathconf(path.c_str(), _PC_NAME_MAX);
            return limit > 0 ? limit : kUsualNameMax;
        }
        const std::size_t slash = path.find_last_of('/');
        if (slash == std::string::npos)
            break;
        path = slash == 0 ? std::string("/") : path.substr(0, slash);
        // The root ends the climb here: cutting "/" gives "/" again, so the loop would not end if
        // stat() failed on it.
        if (path == "/") {
            const long limit = ::pathconf("/", _PC_NAME_MAX);
            return limit > 0 ? limit : kUsualNameMax;
        }
    }
    return kUsualNameMax;
}

}  // namespace

std::string overlongPathComponent(const std::string &path)
{
    const long limit = nameMaxFor(path);
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = path.size();
        // Lengths are in bytes: with a limit of 255, a component of 255 passes and one of 256 is
        // returned.
        if (long(end - start) > limit)
            return path.substr(start, end - start);
        start = end + 1;
    }
    return {};
}

}  // namespace platform
