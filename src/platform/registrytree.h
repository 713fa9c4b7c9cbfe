#pragma once

// The in-memory form of registry keys shared by the file-backed store of the Linux platform and
// by FakePlatform: key paths, a key tree whose names compare case-insensitively (the spelling of
// the first write is kept), and the text form of one hive.

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace platform {
namespace registry {

enum class Root { CurrentUser, LocalMachine, Users };

// A parsed key path. For Root::Users the first element of keys names the user hive (the security
// id); it is absent when the path is "HKEY_USERS" alone.
struct KeyPath {
    Root root = Root::CurrentUser;
    std::vector<std::string> keys;
};

// "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE" or "HKEY_USERS".
const char *rootName(Root root);

// Splits "\\HKEY_CURRENT_USER\\SOFTWARE\\Classes" into its root and key names. A leading "\\"
// is accepted, the root name compares case-insensitively, empty components ("a\\\\b", a trailing
// "\\") are dropped. nullopt for any other root.
std::optional<KeyPath> parseKeyPath(const std::string &keyPath);

// ASCII case folding: the comparison form of key and value names.
std::string foldCase(const std::string &name);

class Key {
public:
    std::string name;  // spelling of the first write
    std::map<std::string, Key> subkeys;                                  // folded name -> key
    std::map<std::string, std::pair<std::string, RegistryValue>> values;  // folded -> (name, value)

    // The key at path below this one, or nullptr.
    const Key *find(const std::vector<std::string> &path) const;
    Key *find(const std::vector<std::string> &path);
    // The key at path, created with the given spelling where missing.
    Key &ensure(const std::vector<std::string> &path);

    // Value names compare case-insensitively; "" and "." both name the default value.
    const RegistryValue *value(const std::string &valueName) const;
    void setValue(const std::string &valueName, const RegistryValue &value);
    bool removeValue(const std::string &valueName);

    // Names of the direct subkeys in sorted (case-folded) order.
    std::vector<std::string> subkeyNames() const;
    // Every value at and below this key: this key's values first, then each subkey in sorted
    // order. prefix is this key's full path; subkey paths append "\\" + name.
    void collect(const std::string &prefix, std::vector<RegistryEntry> &out) const;
};

// The text form of one hive (see docs/platform.md, "Registry store"):
//   line 1 "mirova-registry 1", then "key" lines and "value" lines, then the line "end".
// Fields are separated by tabs; backslash, tab, newline and carriage return inside a field are
// written as "\\\\", "\\t", "\\n", "\\r".
std::string serialize(const Key &hive);
// nullopt when the text is not a complete hive in that form (the empty text is an empty hive).
std::optional<Key> parse(const std::string &text);

}  // namespace registry
}  // namespace platform
