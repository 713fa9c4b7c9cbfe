#pragma once

#include <string>

namespace platform {
namespace win {

// Writes a shell link at linkPath (".lnk" is appended when missing, the shell recognises
// shortcuts by that suffix) that starts target in target's folder.
bool writeShellLink(const std::string &target, const std::string &linkPath);

}  // namespace win
}  // namespace platform
