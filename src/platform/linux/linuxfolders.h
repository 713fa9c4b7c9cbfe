#pragma once

// Known folders of the Linux platform, from HOME, TMPDIR, the XDG base-directory variables and
// the user-dirs file, and MIROVA_SYSTEM_ROOT for the machine-wide ones (see docs/platform.md).

#include <string>

#include "platform/platform.h"

namespace platform {

// "" when the folder cannot be derived (no HOME).
std::string linuxKnownFolder(KnownFolder folder);
// TMPDIR when it is an absolute path, else "/tmp"; always ending with "/".
std::string linuxTempFolder();
// MIROVA_SYSTEM_ROOT (default "/") joined with a relative path, without a trailing "/".
std::string underSystemRoot(const std::string &relative);

}  // namespace platform
