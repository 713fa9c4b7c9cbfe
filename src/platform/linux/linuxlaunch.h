#pragma once

// Starting other programs on the Linux platform: elevated through pkexec, and detached as the
// desktop user. Neither goes through a shell.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform {

// Windows error values that the callers know.
constexpr std::uint32_t kErrorFileNotFound = 2;
constexpr std::uint32_t kErrorAccessDenied = 5;
constexpr std::uint32_t kErrorGeneralFailure = 31;

// Runs "<elevator> <program> <arguments...>" where elevator is "pkexec", or the program named
// by MIROVA_ELEVATE_COMMAND (an absolute path; a seam for tests). Waits until the elevator has
// either started the program (it replaces itself with it) or ended: 126 and 127 ("not
// authorised", "dialog dismissed") give kErrorCancelled, another end or a started program 0.
// An elevator that cannot be run gives kErrorFileNotFound / kErrorAccessDenied. A process that
// already runs as root (and has no MIROVA_ELEVATE_COMMAND) starts the program directly.
std::uint32_t startElevatedProgram(const std::string &program, const std::vector<std::string> &arguments);

// Starts program detached (own session, not a child of this process), in its own folder.
// Running as root with PKEXEC_UID or SUDO_UID naming an ordinary user, the program runs as
// that user with its groups; if the switch fails the program is not started (Failed). Running
// as root without such a user it is not started either: NoDesktopUser. Failed when the program
// could not be started.
LaunchResult startDetachedAsDesktopUser(const std::string &program);

// A path given in the Windows form ("\" separators) that does not exist as given is tried with
// "/" separators; the first form that exists is returned, else the text unchanged.
std::string localPathOf(const std::string &path);

}  // namespace platform
