#pragma once

// The registry of the Linux platform: one text file per hive, read on every access and replaced
// atomically on every write, so that separate processes and separate objects see one store.
//
//   HKEY_CURRENT_USER     $XDG_CONFIG_HOME/mirova-registry/HKEY_CURRENT_USER.reg
//                         (XDG_CONFIG_HOME defaults to $HOME/.config)
//   HKEY_LOCAL_MACHINE    $MIROVA_SYSTEM_ROOT/var/lib/mirova-registry/HKEY_LOCAL_MACHINE.reg
//   HKEY_USERS\<name>     $MIROVA_SYSTEM_ROOT/var/lib/mirova-registry/HKEY_USERS/<name>.reg
//                         (MIROVA_SYSTEM_ROOT defaults to "/")
//
// A user hive under HKEY_USERS exists ("is loaded") only while its file exists; writes to a
// user hive without a file fail, as they do on Windows for a profile that is not loaded.
// A hive file that cannot be read or parsed reads as empty and is never replaced: writes to it
// fail until someone repairs or removes the file.

#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/registrytree.h"

namespace platform {

class RegistryStore {
public:
    std::optional<RegistryValue> read(const std::string &keyPath, const std::string &valueName) const;
    bool write(const std::string &keyPath, const std::string &valueName, const RegistryValue &value);
    bool remove(const std::string &keyPath, const std::string &valueName);
    std::vector<std::string> subkeys(const std::string &keyPath) const;
    std::vector<RegistryEntry> list(const std::string &keyPath) const;

    // Where the hives live (from the environment at the time of the call); userFolder() is ""
    // when there is no home folder.
    static std::string userFolder();
    static std::string machineFolder();

private:
    struct Hive {
        std::string file;                 // the hive file
        std::string displayName;          // "HKEY_CURRENT_USER", "HKEY_USERS\\S-1-5-21-1", ...
        std::vector<std::string> keys;    // key names below the hive root
        bool machineWide = false;
    };
    // The hive holding path and the keys below its root; nullopt for "HKEY_USERS" alone or a
    // user hive name that cannot be a file name.
    static std::optional<Hive> locate(const registry::KeyPath &path);
    // Applies change to the hive's tree and replaces the file; false when anything fails.
    template <typename Change>
    bool modify(const Hive &hive, Change change);
};

}  // namespace platform
