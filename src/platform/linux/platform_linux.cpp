// The Linux implementation of the platform layer: every Windows service the installer uses gets
// a real meaning on a desktop Linux machine (see docs/platform.md for the mapping).
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fstream>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/commandline.h"
#include "platform/linux/linuxdrives.h"
#include "platform/linux/linuxfolders.h"
#include "platform/linux/linuxlaunch.h"
#include "platform/linux/linuxprocesses.h"
#include "platform/linux/linuxrunlock.h"
#include "platform/linux/peversion.h"
#include "platform/platform.h"
#include "platform/linux/registrystore.h"

namespace platform {
namespace {

class LinuxPlatform final : public Platform {
public:
    std::optional<std::vector<std::string>> commandLineArguments() const override
    {
        return processArguments();
    }
    std::vector<ProcessEntry> processes() const override { return linuxProcesses(); }
    std::string knownFolder(KnownFolder folder) const override { return linuxKnownFolder(folder); }
    std::string tempFolder() const override { return linuxTempFolder(); }
    std::vector<std::string> driveRoots() const override { return linuxDriveRoots(); }
    std::int64_t freeBytes(const std::string &root) const override { return linuxFreeBytes(root); }
    DriveType driveType(const std::string &root) const override { return linuxDriveType(root); }

    std::optional<RegistryValue> readRegistry(const std::string &keyPath,
                                              const std::string &valueName) const override
    {
        return store_.read(keyPath, valueName);
    }
    bool writeRegistry(const std::string &keyPath, const std::string &valueName,
                       const RegistryValue &value) override
    {
        return store_.write(keyPath, valueName, value);
    }
    bool removeRegistryValue(const std::string &keyPath, const std::string &valueName) override
    {
        return store_.remove(keyPath, valueName);
    }
    std::vector<std::string> registrySubkeys(const std::string &keyPath) const override
    {
        return store_.subkeys(keyPath);
    }
    std::vector<RegistryEntry> listRegistry(const std::string &keyPath) const override
    {
        return store_.list(keyPath);
    }

    // Linux desktops watch the file-type database themselves; the request is only recorded, one
    // line per call in the user's registry folder, for whoever wants to see that it happened.
    void notifyAssociationsChanged(bool idList) override
    {
        const std::string folder = RegistryStore::userFolder();
        if (folder.empty())
            return;
        ::mkdir(folder.c_str(), 0700);
        std::ofstream log(folder + "/association-changes.log", std::ios::app);
        log << std::time(nullptr) << (idList ? " idlist" : " flush-no-wait") << "\n";
    }

    std::uint32_t startElevated(const std::string &program, const std::string &parameters) override
    {
        return startElevatedProgram(program, splitWindowsParameters(parameters));
    }

    LaunchResult startAsDesktopUser(const std::string &program) override
    {
        return startDetachedAsDesktopUser(program);
    }

    bool registerLibrary(const std::string &path, bool *hadExport) override
    {
        if (hadExport)
            *hadExport = false;
        if (path.empty())
            return false;
        // A bare name would make the loader search the system folders; the caller means a file.
        const std::string file = path.find('/') == std::string::npos ? "./" + path : localPathOf(path);
        void *library = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return false;
        if (void *symbol = ::dlsym(library, "DllRegisterServer")) {
            if (hadExport)
                *hadExport = true;
            using RegisterServer = long (*)();
            reinterpret_cast<RegisterServer>(symbol)();
        }
        ::dlclose(library);
        return true;
    }

    std::string fileVersion(const std::string &path) const override
    {
        return peFileVersion(localPathOf(path));
    }

    // A symbolic link stands for the shell link. An existing link at linkPath is replaced in
    // one step; anything else there (a user's file, a folder) is left alone.
    bool createShortcut(const std::string &target, const std::string &linkPath) override
    {
        if (linkPath.empty() || target.empty())
            return false;
        struct stat info;
        if (::lstat(linkPath.c_str(), &info) == 0 && !S_ISLNK(info.st_mode))
            return false;
        const std::string resolved = localPathOf(target);
        for (int attempt = 0; attempt < 16; ++attempt) {
            const std::string temporary = linkPath + ".link-" + std::to_string(::getpid()) + "-"
                + std::to_string(attempt);
            if (::symlink(resolved.c_str(), temporary.c_str()) != 0) {
                if (errno == EEXIST)
                    continue;
                return false;
            }
            if (::rename(temporary.c_str(), linkPath.c_str()) != 0) {
                ::unlink(temporary.c_str());
                return false;
            }
            return true;
        }
        return false;
    }

    RunLockResult acquireRunLock(unsigned waitMs) override
    {
        return acquireLinuxRunLock(waitMs);
    }

    bool hasAdministratorRights() const override { return geteuid() == 0; }

private:
    RegistryStore store_;
};

}  // namespace

Platform &systemPlatform()
{
    static LinuxPlatform platform;
    return platform;
}

}  // namespace platform
