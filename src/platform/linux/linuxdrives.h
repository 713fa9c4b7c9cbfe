#pragma once

// Drives of the Linux platform: the mount points of /proc/self/mounts, their type from the
// file-system type (and the block device's "removable" flag), free bytes from statvfs.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform {

struct MountEntry {
    std::string source;      // e.g. "/dev/vda1", "server:/export"
    std::string mountPoint;  // unescaped, no trailing "/" except for "/"
    std::string fsType;
};

// The mount table in its order; a mount point mounted over keeps only its last (visible) entry.
std::vector<MountEntry> mountTable();

// The type a file system of this kind counts as; Unknown for pseudo file systems.
DriveType classifyFileSystem(const std::string &fsType, const std::string &source);

// "/" first, then the other mount points in the order of the mount table.
std::vector<std::string> linuxDriveRoots();
std::int64_t linuxFreeBytes(const std::string &root);
DriveType linuxDriveType(const std::string &root);

}  // namespace platform
