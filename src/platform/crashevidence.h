#pragma once

// What a process that dies of a fault leaves beside its file log, so that the crash explains
// itself afterwards. Nothing is sent anywhere.
//
// Linux: the program's fatal-signal handler produces the text (signal, sender, stack trace) and
// hands it to writeCrashText, which writes it to stderr and appends it to the file log.
// Windows: an unhandled exception (access violation and the like) or abort() writes a minidump,
// named like the file log with ".dmp" appended, and appends a line naming the dump to the file
// log and to stderr. The process then ends without the system's error report.

#include <cstddef>
#include <string>

namespace platform {

// Called once on the failing thread before the first crash text is written, so that the lines
// the file log still holds in its buffer come before it. Must be safe in a signal handler.
using FlushLog = void (*)();

// True where the program's own fatal-signal handler must produce the trace and pass it to
// writeCrashText (Linux); false where recordCrashesBeside records a crash by itself (Windows).
bool crashesNeedProgramTrace();

// Directs crash evidence at the file log `logFile` (full path, UTF-8, "/" separators), which must
// exist. Call it once. Returns false when the file cannot be opened for appending; crash text
// then goes to stderr only, and no minidump is written.
bool recordCrashesBeside(const std::string &logFile, FlushLog flushLog);

// Crash text to stderr and, once recordCrashesBeside succeeded, to the end of the file log.
// Async-signal-safe; the data need not end with a NUL.
void writeCrashText(const char *data, std::size_t size);

// A fatal error the program is about to end with by itself (Qt's fatal message, which on Windows
// ends the process without passing the unhandled-exception filter): "*** fatal error: " and the
// message go into the file log (not to stderr, which has the message already), and on Windows a
// minidump of the process as it is now is written and named there. A process writes at most
// one minidump: the first failure's.
void recordFatalError(const char *message);

}  // namespace platform
