#pragma once

// Ends the installer at once with exit code 0 (after the hand-off to the elevated copy and after
// the launch). The file log is flushed and the private 7-Zip folder removed first; static
// destructors are skipped on purpose: Qt's network thread may still be sending an analytics
// request, and tearing Qt down underneath it can crash the process on its way out.
[[noreturn]] void endProcess();
