#pragma once

// The operating-system services the installer needs besides Qt, in plain standard C++ types
// (UTF-8 strings, 64-bit integers, vectors) so that this header and its implementations build
// without Qt. The Linux implementation gives every operation a real meaning on a desktop Linux
// machine, the Windows implementation calls the Win32 services, and FakePlatform lets tests drive
// every branch that depends on the machine.
//
// No operation reports a failure to the user; each returns an empty or false result and the caller
// decides what that means.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct ProcessEntry {
    std::string exeName;  // executable file name, no folder
    std::uint32_t pid = 0;
    // The process belongs to this process's own account and session: Linux, the same real user
    // id; Windows, the same session id. Any account can name a program like ours, so what another
    // account runs tells nothing about this one's installation.
    bool sameAccount = true;
    // The full path of the executable, "/" separators; empty when it cannot be read (another
    // account's process, for an ordinary account).
    std::string exePath;
};

// What a start as the signed-in desktop user came to.
enum class LaunchResult {
    Started,        // the start was requested
    Failed,         // the program could not be started
    NoDesktopUser,  // this process has administrator rights and no desktop user is known to run
                    // the program as; it is not started with those rights
};

// The folders the installer asks the system for.
enum class KnownFolder {
    Downloads,        // the user's Downloads folder
    RoamingAppData,   // CSIDL_APPDATA
    ProgramFiles,     // CSIDL_PROGRAM_FILES
    CommonDesktop,    // CSIDL_COMMON_DESKTOPDIRECTORY
    CommonPrograms,   // CSIDL_COMMON_PROGRAMS
    UserDesktop,      // the current user's desktop
    UserPrograms,     // the current user's start-menu programs
};

enum class DriveType { Unknown, NoRootDir, Removable, Fixed, Remote, CdRom, RamDisk };

// A registry value: text (REG_SZ) or a 32-bit integer (REG_DWORD).
struct RegistryValue {
    enum class Kind { String, Integer };
    Kind kind = Kind::String;
    std::string text;
    std::int64_t number = 0;
};

// One value found by a recursive listing: the key path from its root, e.g.
// "HKEY_CURRENT_USER\\SOFTWARE\\Classes\\.mra", and the value name ("." = default value).
struct RegistryEntry {
    std::string keyPath;
    std::string valueName;
    RegistryValue value;
};

// Result of an elevated start: 0 on success, 1223 exactly when the user declined.
constexpr std::uint32_t kErrorCancelled = 1223;

// The machine-wide lock of an installation run, held for as long as this object lives.
class RunLock {
public:
    virtual ~RunLock() = default;
};

// What an attempt to take the run lock came to.
enum class RunLockStatus {
    Acquired,  // this process holds the lock
    Held,      // another installation held it for the whole wait
    Unusable,  // the lock cannot serve at all (something else is in its place, it refuses this
               // account, its folder cannot be written); no run can take it until it is put right
};

struct RunLockResult {
    RunLockStatus status = RunLockStatus::Unusable;
    std::unique_ptr<RunLock> lock;  // set exactly when status is Acquired
    // For the log. Unusable: what is wrong with the lock. Acquired: what an administrator's run
    // put right on the way (an unusable lock it replaced), else empty.
    std::string detail;
};

class Platform {
public:
    virtual ~Platform() = default;

    // The process's own command line split with the system's rules, program path first.
    // nullopt when the command line cannot be split.
    virtual std::optional<std::vector<std::string>> commandLineArguments() const = 0;

    // Every running process of every account; empty when the list cannot be taken. The caller
    // decides which of them concern it (ProcessEntry::sameAccount, exePath).
    virtual std::vector<ProcessEntry> processes() const = 0;

    // The folder path with "/" separators and no trailing separator; empty when unknown.
    virtual std::string knownFolder(KnownFolder folder) const = 0;

    // The temporary folder, long form, "/" separators, ending with "/".
    virtual std::string tempFolder() const = 0;

    // Roots of the drives (mount points on Linux), each ending with "/".
    virtual std::vector<std::string> driveRoots() const = 0;
    // Free bytes of the volume holding root; -1 when the query fails.
    virtual std::int64_t freeBytes(const std::string &root) const = 0;
    virtual DriveType driveType(const std::string &root) const = 0;

    // Registry. keyPath starts with "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE" or "HKEY_USERS"
    // (a leading "\\" is accepted), components separated by "\\"; the value name "." is the
    // default value. Writes create missing keys; all failures are silent (false).
    virtual std::optional<RegistryValue> readRegistry(const std::string &keyPath,
                                                      const std::string &valueName) const = 0;
    virtual bool writeRegistry(const std::string &keyPath, const std::string &valueName,
                               const RegistryValue &value) = 0;
    virtual bool removeRegistryValue(const std::string &keyPath, const std::string &valueName) = 0;
    // Names of the direct subkeys of keyPath.
    virtual std::vector<std::string> registrySubkeys(const std::string &keyPath) const = 0;
    // Every value at and below keyPath (recursive), keys in sorted order.
    virtual std::vector<RegistryEntry> listRegistry(const std::string &keyPath) const = 0;

    // Tell the shell that file associations changed. idList selects the item-id-list form
    // (SHCNF_IDLIST) instead of the flush-no-wait form.
    virtual void notifyAssociationsChanged(bool idList) = 0;

    // Start program elevated with one parameter text; returns the system's last error
    // (kErrorCancelled when the user declined, 0 when the start was requested).
    virtual std::uint32_t startElevated(const std::string &program, const std::string &parameters) = 0;

    // Start program as the signed-in desktop user, detached. A process with administrator rights
    // never starts it with them: the program may lie in a folder an ordinary account can write,
    // so with no desktop user to run it as the result is NoDesktopUser and nothing is started.
    virtual LaunchResult startAsDesktopUser(const std::string &program) = 0;

    // Load a library, call its "DllRegisterServer" export if it has one, unload it.
    // Returns false when the library cannot be loaded; *hadExport tells whether the export existed.
    virtual bool registerLibrary(const std::string &path, bool *hadExport) = 0;

    // The "FileVersion" text of a file's version resource; empty for any other file.
    virtual std::string fileVersion(const std::string &path) const = 0;

    // Create a shortcut (a shell link) at linkPath pointing at target.
    virtual bool createShortcut(const std::string &target, const std::string &linkPath) = 0;

    // Takes the machine-wide lock of the installer's run: one holder per machine, across every
    // account, session and elevation. Waits up to waitMs for it (0: a single try). Acquired with
    // the held lock; Held when another holder keeps it past waitMs; Unusable when no run could
    // take it, with the reason (an administrator's run replaces an unusable lock instead, when
    // it safely can). A second acquire in the process that holds it is Held as well. The lock is
    // released when the returned object is destroyed, or when the process ends in any way, a crash
    // included; programs the process starts do not inherit it. Destroy it on the thread that took
    // it (on Windows a mutex belongs to a thread).
    [[nodiscard]] virtual RunLockResult acquireRunLock(unsigned waitMs) = 0;

    // Whether this process already runs with administrator rights, so that it may install for
    // all users without asking anybody: Linux, the effective user is root; Windows, the process's
    // token is elevated, or the Administrators group is enabled in it (the system account, or an
    // administrator where user account control is off). A restricted token of an administrator
    // (the usual start under user account control) has no such rights.
    virtual bool hasAdministratorRights() const = 0;
};

// The process-wide instance the product uses. Starts as the real implementation of this system;
// tests put a fake in its place with setInstance (the caller keeps ownership).
Platform &instance();
void setInstance(Platform *platform);

// The real implementation of this system (Linux or Windows), created on first use.
Platform &systemPlatform();

}  // namespace platform
