#pragma once

// The registry through the Win32 registry API. Key paths and value names follow the platform
// interface: "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE" or "HKEY_USERS" first (a leading "\\" is
// accepted), "\\" between components, "." for the default value.

#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform {
namespace win {

std::optional<RegistryValue> readRegistryValue(const std::string &keyPath,
                                               const std::string &valueName);
bool writeRegistryValue(const std::string &keyPath, const std::string &valueName,
                        const RegistryValue &value);
bool removeRegistryValue(const std::string &keyPath, const std::string &valueName);
std::vector<std::string> registrySubkeyNames(const std::string &keyPath);
std::vector<RegistryEntry> listRegistryTree(const std::string &keyPath);

}  // namespace win
}  // namespace platform
