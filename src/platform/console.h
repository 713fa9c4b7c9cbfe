#pragma once

namespace platform {

// The installer is a GUI program on Windows: started from a console (cmd, PowerShell, a
// deployment tool's script) it has no standard output of its own, and what it writes is lost.
// This attaches the process to its parent's console, so that its lines reach the caller; a
// standard handle the caller redirected (a file, a pipe) stays where it points. Returns true when
// the process has a console to write to afterwards. On Linux the standard streams are always the
// caller's: nothing to do, true.
bool attachParentConsole();

}  // namespace platform
