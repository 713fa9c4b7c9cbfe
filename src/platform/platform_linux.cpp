// Placeholder until the Linux implementation lands.
#include "platform/platform.h"

namespace platform {
namespace {
// Holds no state: its answers are constants that depend on neither the arguments nor the machine,
// so callers take the paths they keep for an unavailable service.
class LinuxPlatform final : public Platform {
public:
    // nullopt means the command line could not be split, which a caller can tell apart from an
    // empty list.
    std::optional<std::vector<std::string>> commandLineArguments() const override { return std::nullopt; }
    std::vector<ProcessEntry> processes() const override { return {}; }
    std::string knownFolder(KnownFolder) const override { return {}; }
    std::string tempFolder() const override { return "/tmp/"; }
    std::vector<std::string> driveRoots() const override { return {"/"}; }
    // -1 reports a failed query, whereas 0 would read as a full volume.
    std::int64_t freeBytes(const std::string &) const override { return -1; }
    DriveType driveType(const std::string &) const override { return DriveType::Fixed; }
    std::optional<RegistryValue> readRegistry(const std::string &, const std::string &) const override { return std::nullopt; }
    bool writeRegistry(const std::string &, const std::string &, const RegistryValue &) override { return false; }
    bool removeRegistryValue(const std::string &, const std::string &) override { return false; }
    std::vector<std::string> registrySubkeys(const std::string &) const override { return {}; }
    std::vector<RegistryEntry> listRegistry(const std::string &) const override { return {}; }
    void notifyAssociationsChanged(bool) override {}
    // Reports a declined start, because 0 would tell the caller that the program had been
    // requested.
    std::uint32_t startElevated(const std::string &, const std::string &) override { return kErrorCancelled; }
    bool startAsDesktopUser(const std::string &) override { return false; }
    // The flag is cleared before the failure return so that the caller never reads an unset
    // variable; a null pointer is accepted.
    bool registerLibrary(const std::string &, bool *hadExport) override { if (hadExport) *hadExport = false; return false; }
    std::string fileVersion(const std::string &) const override { return {}; }
    bool createShortcut(const std::string &, const std::string &) override { return false; }
};
}  // namespace

Platform &systemPlatform()
{
    // Constructed once, on the first call, even when several threads make that call together.
    static LinuxPlatform platform;
    return platform;
}
}  // namespace platform
