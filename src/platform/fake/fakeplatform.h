#pragma once

// A Platform whose whole state is public and settable, for tests that need to drive a branch
// that depends on the machine: chosen drives, running processes, elevation outcomes, denied
// registry hives, and so on. Every operation reads from or records into the members below; no
// operation touches the real system.
//
//     platform::FakePlatform fake;
//     fake.drives["/data/"] = {80'000'000'000, platform::DriveType::Fixed};
//     fake.runningProcesses.push_back({"mirova_launcher.exe", 4242});           // this account's
//     fake.runningProcesses.push_back({"mirova_launcher.exe", 4243, false});    // another account's
//     fake.deniedHives.insert("HKEY_LOCAL_MACHINE");
//     fake.deniedKeys.insert("HKEY_CURRENT_USER\\SOFTWARE\\Classes\\.mra");  // one key only
//     fake.deniedValues.insert({"HKEY_CURRENT_USER\\SOFTWARE\\Odd", "Count"});  // one value only
//     fake.refusedLinks.insert("/home/u/Desktop/Mirova Render.lnk");
//     fake.elevationResult = platform::kErrorCancelled;
//     fake.runLockHeld = true;              // another installer runs
//     platform::setInstance(&fake);
//     ...                                   // run the code under test
//     platform::setInstance(nullptr);       // back to the real platform
//
// Registry key paths are normalised as on the real store: a leading "\\" is dropped, the hive
// name and key names compare case-insensitively, and the spelling of the first write is kept.

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/registrytree.h"

namespace platform {

class FakePlatform : public Platform {
public:
    struct Drive {
        std::int64_t freeBytes = 0;
        DriveType type = DriveType::Fixed;
    };

    struct Elevation {
        std::string program;
        std::string parameters;
    };

    struct Shortcut {
        std::string target;
        std::string linkPath;
    };

    // commandLineArguments() returns this (nullopt = "cannot be split").
    std::optional<std::vector<std::string>> commandLine = std::vector<std::string>{"InstallWizard"};

    // processes() returns this list. An entry is this account's unless its sameAccount is
    // cleared; its exePath is empty unless set (the path could not be read).
    std::vector<ProcessEntry> runningProcesses;

    // knownFolder() returns the entry, or "" when the folder is absent from the map.
    std::map<KnownFolder, std::string> knownFolders;

    // tempFolder() returns this text as it is (keep the trailing "/").
    std::string temp = "/tmp/";

    // Drive roots (each ending with "/") in the order driveRoots() lists them (std::map order),
    // their free bytes and type. freeBytes() of an unknown root is -1, driveType() NoRootDir.
    std::map<std::string, Drive> drives;

    // The in-memory registry lives in private trees (one per root); fill it with writeRegistry()
    // and inspect it with readRegistry(), registryText() or listRegistry().
    // Hives whose writes and removals fail (false), e.g. "HKEY_LOCAL_MACHINE" or
    // "HKEY_USERS\\S-1-5-21-1" (a hive of HKEY_USERS is its first subkey). Reads still work.
    std::set<std::string> deniedHives;
    // Keys whose own values cannot be written or removed (false), as a key path from its root
    // ("HKEY_CURRENT_USER\\SOFTWARE\\Classes\\.mra", a leading "\\" optional, compared as the store
    // compares keys); the keys beside and below them stay writable.
    std::set<std::string> deniedKeys;
    // Single values that cannot be written or removed, as (key path, value name), the key path
    // as in deniedKeys, the value name without regard to letter case; the key's other values stay
    // writable.
    std::set<std::pair<std::string, std::string>> deniedValues;
    // Every successful write in order, as (key path, value name); the key path starts with the
    // root name in capitals ("HKEY_LOCAL_MACHINE\\SOFTWARE\\..."), with no leading or doubled "\\".
    std::vector<std::pair<std::string, std::string>> registryWrites;

    // notifyAssociationsChanged(idList) appends idList here.
    std::vector<bool> associationNotifications;

    // startElevated() records the call and returns elevationResult.
    std::uint32_t elevationResult = 0;
    std::vector<Elevation> elevations;

    // startAsDesktopUser() records the program text as passed and returns desktopStartResult
    // (NoDesktopUser: as an administrator's process with no desktop user to start it as).
    LaunchResult desktopStartResult = LaunchResult::Started;
    std::vector<std::string> desktopStarts;

    // registerLibrary(): a path present in libraries "loads"; its value tells whether it has the
    // export. Every call (loadable or not) is recorded in registeredLibraries.
    std::map<std::string, bool> libraries;
    std::vector<std::string> registeredLibraries;

    // fileVersion() returns the entry, or "" for a path not in the map.
    std::map<std::string, std::string> fileVersions;

    // createShortcut() records the call and returns shortcutResult, false for a link path in
    // refusedLinks (compared as given).
    bool shortcutResult = true;
    std::set<std::string> refusedLinks;
    std::vector<Shortcut> shortcuts;

    // acquireRunLock() records the wait of every call. It is Unusable, with this text as the
    // reason, while runLockUnusable is not empty (something else is in the lock's place); Held
    // while runLockHeld is set, as when another installer holds the lock, or while a lock it
    // handed out is alive, as the real lock does for a second acquire in one process.
    // heldRunLocks() counts the locks handed out and not yet destroyed (they may outlive the fake).
    bool runLockHeld = false;
    std::string runLockUnusable;
    std::vector<unsigned> runLockWaits;
    int heldRunLocks() const { return *liveRunLocks_; }

    // hasAdministratorRights() returns this.
    bool administratorRights = false;

    std::optional<std::vector<std::string>> commandLineArguments() const override;
    std::vector<ProcessEntry> processes() const override;
    std::string knownFolder(KnownFolder folder) const override;
    std::string tempFolder() const override;
    std::vector<std::string> driveRoots() const override;
    std::int64_t freeBytes(const std::string &root) const override;
    DriveType driveType(const std::string &root) const override;
    std::optional<RegistryValue> readRegistry(const std::string &keyPath,
                                              const std::string &valueName) const override;
    bool writeRegistry(const std::string &keyPath, const std::string &valueName,
                       const RegistryValue &value) override;
    bool removeRegistryValue(const std::string &keyPath, const std::string &valueName) override;
    std::vector<std::string> registrySubkeys(const std::string &keyPath) const override;
    std::vector<RegistryEntry> listRegistry(const std::string &keyPath) const override;
    void notifyAssociationsChanged(bool idList) override;
    std::uint32_t startElevated(const std::string &program, const std::string &parameters) override;
    LaunchResult startAsDesktopUser(const std::string &program) override;
    bool registerLibrary(const std::string &path, bool *hadExport) override;
    std::string fileVersion(const std::string &path) const override;
    bool createShortcut(const std::string &target, const std::string &linkPath) override;
    RunLockResult acquireRunLock(unsigned waitMs) override;
    bool hasAdministratorRights() const override { return administratorRights; }

    // Convenience for checks: the text of a string value (an integer value as decimal text), or
    // "" when absent.
    std::string registryText(const std::string &keyPath, const std::string &valueName) const;

private:
    // Whether deniedHives, deniedKeys or deniedValues refuse changes to the value at path.
    bool changeDenied(const registry::KeyPath &path, const std::string &valueName) const;

    registry::Key roots_[3];  // indexed by registry::Root
    std::shared_ptr<int> liveRunLocks_ = std::make_shared<int>(0);
};

// Builders for registry values, e.g. fake.writeRegistry(key, "CID", platform::textValue("abc")).
RegistryValue textValue(const std::string &text);
RegistryValue numberValue(std::int64_t number);

}  // namespace platform
