#include "platform/linux/linuxdrives.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <map>
#include <mutex>
#include <optional>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include <sys/stat.h>
#include <sys/statvfs.h>

namespace platform {

namespace {

// Mount points in the table escape blank, tab, newline and backslash as three octal digits.
std::string unescapeMountField(const std::string &field)
{
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3'
            && field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

std::string withoutTrailingSlash(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

bool isDirectory(const std::string &path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// True when the block device behind source says it is removable (USB sticks, card readers).
bool removableDevice(const std::string &source)
{
    if (source.compare(0, 5, "/dev/") != 0)
        return false;
    char resolved[PATH_MAX];
    if (!::realpath(source.c_str(), resolved))
        return false;
    const std::string device = resolved;
    const std::string name = device.substr(device.rfind('/') + 1);
    char sysPath[PATH_MAX];
    if (!::realpath(("/sys/class/block/" + name).c_str(), sysPath))
        return false;
    // A partition has no flag of its own; its disk is the parent folder.
    std::string folder = sysPath;
    for (int up = 0; up < 2; ++up) {
        std::ifstream flag(folder + "/removable");
        int value = 0;
        if (flag >> value)
            return value == 1;
        folder = folder.substr(0, folder.rfind('/'));
    }
    return false;
}

}  // namespace

std::vector<MountEntry> mountTable()
{
    std::vector<MountEntry> entries;
    std::ifstream table("/proc/self/mounts");
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        MountEntry entry;
        if (!(fields >> entry.source >> entry.mountPoint >> entry.fsType))
            continue;
        entry.source = unescapeMountField(entry.source);
        entry.mountPoint = withoutTrailingSlash(unescapeMountField(entry.mountPoint));
        for (auto it = entries.begin(); it != entries.end();) {
            it = it->mountPoint == entry.mountPoint ? entries.erase(it) : it + 1;
        }
        entries.push_back(entry);
    }
    return entries;
}

DriveType classifyFileSystem(const std::string &fsType, const std::string &source)
{
    static const std::set<std::string> fixed = {
        "ext2", "ext3", "ext4", "xfs", "btrfs", "zfs", "f2fs", "jfs", "reiserfs", "nilfs2",
        "bcachefs", "overlay", "ntfs", "ntfs3", "fuseblk", "hfsplus", "apfs", "ecryptfs",
        "fuse.gocryptfs", "virtiofs"};
    static const std::set<std::string> removable = {"vfat", "msdos", "exfat"};
    static const std::set<std::string> remote = {
        "nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "afs", "9p", "ceph", "glusterfs",
        "lustre", "gpfs", "davfs", "fuse.sshfs", "fuse.rclone", "fuse.davfs2", "fuse.glusterfs",
        "fuse.s3fs", "fuse.cephfs"};
    static const std::set<std::string> ram = {"tmpfs", "ramfs"};
    static const std::set<std::string> cdrom = {"iso9660", "udf", "squashfs"};
    if (fixed.count(fsType) || removable.count(fsType))
        return removable.count(fsType) || removableDevice(source) ? DriveType::Removable : DriveType::Fixed;
    if (remote.count(fsType))
        return DriveType::Remote;
    if (ram.count(fsType))
        return DriveType::RamDisk;
    if (cdrom.count(fsType))
        return DriveType::CdRom;
    return DriveType::Unknown;
}

namespace {

// Free space per volume, as read since the latest listing of the drives. Roots on one volume (a
// mount point and the home folder on it) must report the very same figure while a caller walks
// the list, or the choice of the roomiest drive would depend on what was written in between: the
// home folder would lose to "/" whenever the volume shrank between the two reads. Each listing
// starts afresh, and what it reads is kept for a second; later questions read the volume again.
struct FreeSpaceCache {
    std::mutex lock;
    std::optional<std::chrono::steady_clock::time_point> listed;
    std::map<dev_t, std::int64_t> byVolume;
};

FreeSpaceCache &freeSpaceCache()
{
    static FreeSpaceCache cache;
    return cache;
}

// HOME without a trailing "/", when it names an existing folder other than "/".
std::string homeDrive()
{
    const char *home = std::getenv("HOME");
    if (!home || !*home)
        return {};
    const std::string folder = withoutTrailingSlash(home);
    return folder.empty() || folder == "/" || !isDirectory(folder) ? std::string() : folder;
}

}  // namespace

std::vector<std::string> linuxDriveRoots()
{
    {
        FreeSpaceCache &cache = freeSpaceCache();
        std::lock_guard<std::mutex> guard(cache.lock);
        cache.listed = std::chrono::steady_clock::now();
        cache.byVolume.clear();
    }
    std::vector<std::string> roots;
    for (const MountEntry &entry : mountTable()) {
        if (classifyFileSystem(entry.fsType, entry.source) == DriveType::Unknown
            || !isDirectory(entry.mountPoint))
            continue;
        // The root file system plays the system drive and comes first, as C: does.
        if (entry.mountPoint == "/")
            roots.insert(roots.begin(), "/");
        else
            roots.push_back(entry.mountPoint + "/");
    }
    // The home folder stands for the user's own drive: it is where a user may create the
    // default workspace, as on the data drive of a Windows machine. Listed last, so that it
    // wins over the volume that holds it when both report the same free space.
    const std::string home = homeDrive();
    if (!home.empty() && std::find(roots.begin(), roots.end(), home + "/") == roots.end())
        roots.push_back(home + "/");
    return roots;
}

std::int64_t linuxFreeBytes(const std::string &root)
{
    struct stat where;
    if (root.empty() || ::stat(root.c_str(), &where) != 0)
        return -1;
    FreeSpaceCache &cache = freeSpaceCache();
    std::lock_guard<std::mutex> guard(cache.lock);
    const bool listedJustNow =
        cache.listed && std::chrono::steady_clock::now() - *cache.listed < std::chrono::seconds(1);
    if (listedJustNow) {
        const auto known = cache.byVolume.find(where.st_dev);
        if (known != cache.byVolume.end())
            return known->second;
    }

    struct statvfs info;
    if (::statvfs(root.c_str(), &info) != 0)
        return -1;
    // What an ordinary user may still write; the blocks reserved for root are not counted.
    const std::int64_t free = static_cast<std::int64_t>(info.f_bavail) * static_cast<std::int64_t>(info.f_frsize);
    if (listedJustNow)
        cache.byVolume[where.st_dev] = free;
    return free;
}

DriveType linuxDriveType(const std::string &root)
{
    const std::string wanted = withoutTrailingSlash(root);
    if (wanted.empty() || !isDirectory(wanted))
        return DriveType::NoRootDir;
    for (const MountEntry &entry : mountTable()) {
        if (entry.mountPoint == wanted)
            return classifyFileSystem(entry.fsType, entry.source);
    }
    if (wanted == homeDrive())
        return DriveType::Fixed;
    return DriveType::NoRootDir;
}

}  // namespace platform
