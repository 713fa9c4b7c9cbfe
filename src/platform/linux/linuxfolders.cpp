/*
 * Works out folder paths from environment variables, the account database and the user-dirs file,
 * without checking that the folders exist. Per-user folders start from the home folder or an
 * absolute XDG variable, machine-wide ones from a configurable root. Nothing is cached, so each
 * call reads its sources again. Environment paths that are not absolute are not used, and results
 * lose trailing slashes except for the temp folder, which ends with one.
 */
#include "platform/linux/linuxfolders.h"

#include <cstdlib>
#include <fstream>

#include <pwd.h>
#include <unistd.h>

namespace platform {

namespace {

std::string envText(const char *name)
{
    const char *value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::string withoutTrailingSlash(std::string path)
{
    // The size check keeps "/" itself from becoming empty.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string home()
{
    std::string path = envText("HOME");
    // The account entry is asked only when HOME is unset or empty; a relative HOME gives "", not
    // the account's folder.
    if (path.empty()) {
        if (const passwd *entry = getpwuid(getuid()))
            path = entry->pw_dir ? entry->pw_dir : "";
    }
    return path.empty() || path[0] != '/' ? std::string() : withoutTrailingSlash(path);
}

// An XDG base-directory variable: used only when absolute (relative values are invalid), else
// HOME + fallback.
std::string xdgFolder(const char *variable, const char *fallback)
{
    const std::string value = envText(variable);
    if (!value.empty() && value[0] == '/')
        return withoutTrailingSlash(value);
    const std::string base = home();
    return base.empty() ? std::string() : base + "/" + fallback;
}

// A user folder from the user-dirs file ($XDG_CONFIG_HOME/user-dirs.dirs), whose lines read
// XDG_DOWNLOAD_DIR="$HOME/Downloads"; only "$HOME/..." and absolute values count. Without a
// usable line: HOME + "/" + fallback.
std::string userDir(const std::string &variable, const char *fallback)
{
    const std::string base = home();
    // Without a home folder the user-dirs file is not read, even though it may hold an absolute
    // path.
    if (base.empty())
        return {};
    const std::string config = xdgFolder("XDG_CONFIG_HOME", ".config");
    std::ifstream file(config + "/user-dirs.dirs");
    std::string line;
    const std::string prefix = variable + "=\"";
    std::string found;
    while (std::getline(file, line)) {
        // The size check makes sure that the closing quote is not the opening one that ends the
        // prefix.
        if (line.compare(0, prefix.size(), prefix) != 0 || line.size() < prefix.size() + 1
            || line.back() != '"')
            continue;
        std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
        // No escapes are decoded here, so such a value is skipped and an earlier usable line
        // stands; otherwise the last usable line wins.
        if (value.find_first_of("\"\\`") != std::string::npos)
            continue;
        // With base "/home/user", "$HOME/Music" gives "/home/user/Music": substr(5) keeps the
        // slash.
        if (value.compare(0, 6, "$HOME/") == 0)
            found = base + value.substr(5);
        else if (!value.empty() && value[0] == '/')
            found = value;
    }
    // "$HOME/" alone means the folder is switched off; fall back as well.
    found = withoutTrailingSlash(found);
    return found.empty() || found == base ? base + "/" + fallback : found;
}

}  // namespace

std::string underSystemRoot(const std::string &relative)
{
    std::string root = envText("MIROVA_SYSTEM_ROOT");
    if (root.empty() || root[0] != '/')
        root = "/";
    if (root.back() != '/')
        root += '/';
    return withoutTrailingSlash(root + relative);
}

std::string linuxKnownFolder(KnownFolder folder)
{
    switch (folder) {
    case KnownFolder::Downloads:
        return userDir("XDG_DOWNLOAD_DIR", "Downloads");
    case KnownFolder::RoamingAppData:
        return xdgFolder("XDG_DATA_HOME", ".local/share");
    case KnownFolder::ProgramFiles:
        return underSystemRoot("opt");
    case KnownFolder::CommonDesktop:
        return underSystemRoot("etc/skel/Desktop");
    case KnownFolder::CommonPrograms:
        return underSystemRoot("usr/local/share/applications");
    case KnownFolder::UserDesktop:
        return userDir("XDG_DESKTOP_DIR", "Desktop");
    case KnownFolder::UserPrograms: {
        const std::string data = xdgFolder("XDG_DATA_HOME", ".local/share");
        // An empty base stays empty, or the result would be "/applications".
        return data.empty() ? data : data + "/applications";
    }
    }
    return {};
}

std::string linuxTempFolder()
{
    std::string folder = envText("TMPDIR");
    if (folder.empty() || folder[0] != '/')
        folder = "/tmp";
    folder = withoutTrailingSlash(folder);
    // The root already ends with a slash, so none is added to it.
    return folder == "/" ? folder : folder + "/";
}

}  // namespace platform
