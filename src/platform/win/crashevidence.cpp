#include "platform/crashevidence.h"

#include <windows.h>
#include <dbghelp.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/win/widestring.h"

namespace platform {

namespace {

using MiniDumpWriteDumpFn = BOOL(WINAPI *)(HANDLE, DWORD, HANDLE, MINIDUMP_TYPE,
                                           PMINIDUMP_EXCEPTION_INFORMATION,
                                           PMINIDUMP_USER_STREAM_INFORMATION,
                                           PMINIDUMP_CALLBACK_INFORMATION);

// Prepared at start-up: at the time of a crash the heap or the loader may be what failed.
HANDLE logHandle = INVALID_HANDLE_VALUE;
std::wstring dumpPathWide;
std::string dumpPathText;
MiniDumpWriteDumpFn writeDump = nullptr;
FlushLog flushBeforeWriting = nullptr;
volatile LONG flushed = 0;
// 0: nothing recorded yet, 1: a thread is recording, 2: recorded.
volatile LONG recording = 0;

// A line assembled without the heap or the C library's formatting; text beyond its size is cut.
template <std::size_t Size>
class Line {
public:
    void text(const char *s, std::size_t n)
    {
        for (std::size_t i = 0; i < n && length_ < Size; ++i)
            buffer_[length_++] = s[i];
    }
    void text(const char *s) { text(s, std::strlen(s)); }
    void text(const std::string &s) { text(s.data(), s.size()); }
    void hex(std::uint64_t value, int minimumDigits)
    {
        char digits[16];
        int n = 0;
        do {
            digits[n++] = "0123456789ABCDEF"[value & 0xF];
            value >>= 4;
        } while (value != 0 || n < minimumDigits);
        text("0x");
        while (n > 0)
            text(&digits[--n], 1);
    }
    void number(std::uint64_t value)
    {
        char digits[20];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (n > 0)
            text(&digits[--n], 1);
    }
    const char *data() const { return buffer_; }
    std::size_t size() const { return length_; }

private:
    char buffer_[Size];
    std::size_t length_ = 0;
};

void writeTo(HANDLE handle, const char *data, DWORD size)
{
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr)
        return;
    DWORD written = 0;
    WriteFile(handle, data, size, &written, nullptr);
}

void flushLogOnce()
{
    if (flushBeforeWriting && InterlockedExchange(&flushed, 1) == 0)
        flushBeforeWriting();
}

struct DumpRequest {
    EXCEPTION_POINTERS *exception;
    DWORD threadId;
    DWORD error;
};

DWORD WINAPI writeDumpFile(void *parameter)
{
    auto *request = static_cast<DumpRequest *>(parameter);
    if (!writeDump) {
        request->error = ERROR_PROC_NOT_FOUND;
        return 0;
    }
    HANDLE file = CreateFileW(dumpPathWide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        request->error = GetLastError();
        return 0;
    }
    MINIDUMP_EXCEPTION_INFORMATION information{request->threadId, request->exception, FALSE};
    // Every thread's stack and the memory its stack points at: enough to see where each thread
    // was, small enough for a user to send along.
    const auto type = static_cast<MINIDUMP_TYPE>(MiniDumpNormal | MiniDumpWithIndirectlyReferencedMemory
                                                 | MiniDumpWithThreadInfo);
    if (!writeDump(GetCurrentProcess(), GetCurrentProcessId(), file, type,
                   request->exception ? &information : nullptr, nullptr, nullptr))
        request->error = GetLastError();
    CloseHandle(file);
    return 0;
}

// Writes the minidump (once per process) and the line that names it, which starts with `what`.
void record(const char *what, std::size_t whatLength, EXCEPTION_POINTERS *exception, bool toStderr)
{
    if (logHandle == INVALID_HANDLE_VALUE)
        return;
    const LONG state = InterlockedCompareExchange(&recording, 1, 0);
    if (state == 1) {
        // Another thread fails at the same time: its record is being written and the process
        // ends after it; this thread must not end the process before that.
        Sleep(INFINITE);
    }
    if (state != 0)
        return;
    flushLogOnce();
    // The dump is written from a thread of its own: the failing thread may have no stack left
    // (a stack overflow), and a dump of the current thread by itself shows the dump writer.
    DumpRequest request{exception, GetCurrentThreadId(), 0};
    HANDLE thread = CreateThread(nullptr, 256 * 1024, writeDumpFile, &request, 0, nullptr);
    if (thread) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    } else {
        writeDumpFile(&request);
    }

    // Static: reached once, and the failing thread's stack may be nearly used up.
    static Line<2048> line;
    line.text(what, whatLength);
    line.text("; PID ");
    line.number(GetCurrentProcessId());
    line.text(", thread ");
    line.number(request.threadId);
    if (request.error == 0) {
        line.text("; minidump: ");
        line.text(dumpPathText);
    } else {
        line.text("; no minidump (error ");
        line.number(request.error);
        line.text(")");
    }
    line.text("\n");
    const auto size = static_cast<DWORD>(line.size());
    writeTo(logHandle, line.data(), size);
    FlushFileBuffers(logHandle);
    if (toStderr)
        writeTo(GetStdHandle(STD_ERROR_HANDLE), line.data(), size);
    InterlockedExchange(&recording, 2);
}

const char *exceptionName(DWORD code)
{
    switch (code) {
    case EXCEPTION_ACCESS_VIOLATION: return "access violation";
    case EXCEPTION_STACK_OVERFLOW: return "stack overflow";
    case EXCEPTION_ILLEGAL_INSTRUCTION: return "illegal instruction";
    case EXCEPTION_INT_DIVIDE_BY_ZERO: return "integer division by zero";
    case EXCEPTION_IN_PAGE_ERROR: return "in-page error";
    case EXCEPTION_PRIV_INSTRUCTION: return "privileged instruction";
    case EXCEPTION_BREAKPOINT: return "breakpoint";
    default: return "exception";
    }
}

LONG WINAPI onUnhandledException(EXCEPTION_POINTERS *exception)
{
    const EXCEPTION_RECORD *failure = exception ? exception->ExceptionRecord : nullptr;
    Line<160> what;
    what.text("*** ");
    if (failure) {
        what.text(exceptionName(failure->ExceptionCode));
        what.text(" (");
        what.hex(failure->ExceptionCode, 8);
        what.text(") at ");
        what.hex(reinterpret_cast<std::uintptr_t>(failure->ExceptionAddress), 16);
        if (failure->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && failure->NumberParameters >= 2) {
            what.text(failure->ExceptionInformation[0] == 0 ? ", reading " : ", writing ");
            what.hex(failure->ExceptionInformation[1], 1);
        }
    } else {
        what.text("unhandled exception");
    }
    record(what.data(), what.size(), exception, true);
    // The process ends here: the evidence is on disk, and nothing goes to the system's report.
    return EXCEPTION_EXECUTE_HANDLER;
}

void onAbort(int)
{
    static const char what[] = "*** SIGABRT (abort)";
    record(what, sizeof what - 1, nullptr, true);
    // Returning lets the C library end the process with exit code 3.
}

}  // namespace

bool crashesNeedProgramTrace()
{
    return false;
}

bool recordCrashesBeside(const std::string &logFile, FlushLog flushLog)
{
    const auto wide = win::toWide(logFile);
    if (!wide || logHandle != INVALID_HANDLE_VALUE)
        return false;
    const std::wstring logPath = win::withBackslashes(*wide);
    // Shared like the log's own handle, so that neither keeps the other out.
    logHandle = CreateFileW(logPath.c_str(), FILE_APPEND_DATA,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (logHandle == INVALID_HANDLE_VALUE)
        return false;
    dumpPathWide = logPath + L".dmp";
    dumpPathText = logFile + ".dmp";
    flushBeforeWriting = flushLog;

    // The system's own copy, loaded now: at the time of a crash the loader may be the culprit.
    wchar_t system[MAX_PATH];
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    if (length > 0 && length < MAX_PATH) {
        const std::wstring library = std::wstring(system, length) + L"\\dbghelp.dll";
        if (HMODULE dbghelp = LoadLibraryW(library.c_str()))
            writeDump = reinterpret_cast<MiniDumpWriteDumpFn>(
                reinterpret_cast<void *>(GetProcAddress(dbghelp, "MiniDumpWriteDump")));
    }

    // abort() of the C library shows a message box ("abnormal program termination") before it
    // raises SIGABRT, which would hold the process, and the machine's run lock, until someone
    // clicks it; the message goes to stderr instead.
    _set_error_mode(_OUT_TO_STDERR);
    std::signal(SIGABRT, onAbort);
    SetUnhandledExceptionFilter(onUnhandledException);
    return true;
}

void writeCrashText(const char *data, std::size_t size)
{
    flushLogOnce();
    const auto n = static_cast<DWORD>(size);
    writeTo(GetStdHandle(STD_ERROR_HANDLE), data, n);
    writeTo(logHandle, data, n);
}

void recordFatalError(const char *message)
{
    Line<1024> what;
    what.text("*** fatal error: ");
    what.text(message);
    record(what.data(), what.size(), nullptr, false);
}

}  // namespace platform
