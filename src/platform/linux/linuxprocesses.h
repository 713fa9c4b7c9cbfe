#pragma once

// The process's own arguments and the process list, from /proc.

#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform {

// The NUL-separated items of /proc/<pid>/cmdline ("self" for this process). nullopt when the
// file cannot be read, is empty, or an item is not valid UTF-8 (the caller then starts as if
// there were no arguments rather than with a mangled folder).
std::optional<std::vector<std::string>> processArguments(const std::string &pid = "self");

// Every process whose /proc entry can be read. exeName is the file name of the executable
// (/proc/<pid>/exe), else of argv[0] (other users' processes), else the kernel's short name;
// exePath the executable's path where /proc/<pid>/exe can be read; sameAccount whether the
// process's real user id is this process's.
std::vector<ProcessEntry> linuxProcesses();

bool validUtf8(const std::string &text);

// The whole content of a file below /proc; nullopt when it cannot be opened or read, as when the
// process it describes ended between the open and the read.
std::optional<std::string> readProcessFile(const std::string &path);

}  // namespace platform
