#pragma once

// How long a name may be on the file system a path lies on. The installer checks a folder it is
// handed (the elevated continuation's command line) before it creates anything there, so that a
// name the file system cannot hold is refused as too long instead of failing later as a folder
// that cannot be created.

#include <string>

namespace platform {

// The first component of `path` ("/" or "\" separated, UTF-8) that is longer than the file system
// holding the path allows, or an empty text when every component fits. The limit is the one of
// the nearest existing folder of the path, in the units that file system counts:
//  - Linux: bytes of the UTF-8 name, pathconf(_PC_NAME_MAX) (255 on the usual file systems);
//  - Windows: UTF-16 units, the volume's maximum component length (255 on NTFS and FAT).
// 255 when the limit cannot be asked.
std::string overlongPathComponent(const std::string &path);

}  // namespace platform
