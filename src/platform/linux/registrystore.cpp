/*
 * Stores registry-style values in hive files, one per root or per user, and keeps no parsed tree
 * between calls. Each operation parses the key path, lets locate choose the hive file and the keys
 * inside it, and then loads the whole hive into a Key tree. Readers take no lock and rely on
 * replaceFile swapping files by rename. Writers go through modify, which holds a folder lock
 * across load, change and replacement. The root of all users has no hive of its own, so subkeys
 * and list answer it from the files that userHives finds.
 */
#include "platform/linux/registrystore.h"

#include "platform/linux/linuxfolders.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace platform {

namespace {

using registry::Key;
using registry::KeyPath;
using registry::Root;

const char kFolderName[] = "mirova-registry";
const char kSuffix[] = ".reg";
// Hives are small; anything bigger is not one of ours and counts as corrupt.
const off_t kMaxHiveBytes = 64 * 1024 * 1024;

// An unset variable and an empty one both come back as "", so callers need a single test.
std::string envText(const char *name)
{
    const char *value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// Falls back to the account database when HOME is unset or empty. The result may still be empty or
// relative, which userFolder checks.
std::string homeFolder()
{
    std::string home = envText("HOME");
    if (home.empty()) {
        if (const passwd *entry = getpwuid(getuid()))
            home = entry->pw_dir ? entry->pw_dir : "";
    }
    return home;
}

// Makes folder and its missing parents; true when it exists as a folder afterwards.
bool makePath(const std::string &folder, mode_t mode)
{
    if (folder.empty())
        return false;
    // Starting at 1 skips the leading slash, so "/a/b" creates "/a" and then "/a/b".
    std::string::size_type at = 1;
    for (;;) {
        at = folder.find('/', at);
        const std::string part = folder.substr(0, at);
        if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST)
            return false;
        if (at == std::string::npos)
            break;
        ++at;
    }
    struct stat info;
    // EEXIST is also reported for a plain file of that name, so the final type has to be checked.
    // stat follows links, so a link to a folder is accepted.
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

enum class HiveState { Missing, Valid, Bad };

// Reads and parses one hive file. Bad covers unreadable, not a regular file, too big, corrupt.
HiveState readHive(const std::string &file, Key &hive)
{
    // Clearing first means that a missing or bad hive leaves an empty tree. The read functions
    // depend on this, since they ignore the returned state.
    hive = Key();
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    // Only a file that does not exist counts as Missing. A permission error is Bad, which stops
    // modify from replacing a hive it could not read.
    if (fd < 0)
        return errno == ENOENT ? HiveState::Missing : HiveState::Bad;
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxHiveBytes) {
        ::close(fd);
        return HiveState::Bad;
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ::close(fd);
            return HiveState::Bad;
        }
        if (got == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
        // The file can grow after fstat, so the limit is applied again to what was actually read.
        if (static_cast<off_t>(text.size()) > kMaxHiveBytes) {
            ::close(fd);
            return HiveState::Bad;
        }
    }
    ::close(fd);
    auto parsed = registry::parse(text);
    if (!parsed)
        return HiveState::Bad;
    hive = std::move(*parsed);
    return HiveState::Valid;
}

bool writeAll(int fd, const std::string &text)
{
    const char *data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t done = ::write(fd, data, left);
        // write may be interrupted or accept only part of the data; the loop resumes after the
        // bytes already taken.
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        data += done;
        left -= static_cast<std::size_t>(done);
    }
    return true;
}

// Replaces file with text through a temporary file in the same folder: the file holds either
// its old or its new content, never a part, also after a crash or on a full disk.
bool replaceFile(const std::string &folder, const std::string &file, const std::string &text,
                 mode_t mode, int folderFd)
{
    // For "HKEY_LOCAL_MACHINE.reg" the temporary name is ".HKEY_LOCAL_MACHINE.reg." plus six
    // random characters. The leading dot hides leftovers from userHives, and sharing the folder
    // keeps the rename within one file system.
    std::string pattern = folder + "/." + file.substr(file.rfind('/') + 1) + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    // mkostemp creates the file for its owner alone, and fchmod then sets the wanted mode
    // regardless of the umask. fsync must come before the rename, or a crash could leave the new
    // name pointing at incomplete content.
    bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, text) && ::fsync(fd) == 0;
    // close comes first in the expression so that the descriptor is released even when an earlier
    // step failed.
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(name.data(), file.c_str()) == 0;
    if (!ok) {
        ::unlink(name.data());
        return false;
    }
    ::fsync(folderFd);  // makes the rename itself durable; the content is already on disk
    return true;
}

// The user hives present: (name as stored, file), sorted by folded name.
std::vector<std::pair<std::string, std::string>> userHives()
{
    std::vector<std::pair<std::string, std::string>> hives;
    const std::string folder = RegistryStore::machineFolder() + "/HKEY_USERS";
    DIR *dir = ::opendir(folder.c_str());
    if (!dir)
        return hives;
    const std::string suffix = kSuffix;
    while (const dirent *entry = ::readdir(dir)) {
        const std::string fileName = entry->d_name;
        // Skips hidden names, including replaceFile's temporaries, and a bare ".reg", which would
        // give an empty hive name.
        if (fileName.empty() || fileName[0] == '.' || fileName.size() <= suffix.size()
            || fileName.compare(fileName.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        const std::string file = folder + "/" + fileName;
        struct stat info;
        if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        hives.emplace_back(fileName.substr(0, fileName.size() - suffix.size()), file);
    }
    ::closedir(dir);
    std::sort(hives.begin(), hives.end(), [](const auto &a, const auto &b) {
        return registry::foldCase(a.first) < registry::foldCase(b.first);
    });
    return hives;
}

// The name becomes part of a file name, so a slash or a leading dot would lead elsewhere or be
// hidden from userHives. At most 199 bytes plus the suffix and the temporary file's additions make
// 211, under the usual limit of 255.
bool usableHiveName(const std::string &name)
{
    return !name.empty() && name != "." && name != ".." && name[0] != '.'
        && name.find('/') == std::string::npos && name.size() < 200;
}

std::string joinKeys(std::string text, const std::vector<std::string> &keys)
{
    for (const std::string &key : keys)
        text += "\\" + key;
    return text;
}

}  // namespace

std::string RegistryStore::userFolder()
{
    std::string config = envText("XDG_CONFIG_HOME");
    // Relative values are invalid by the XDG rules and are ignored.
    if (config.empty() || config[0] != '/') {
        const std::string home = homeFolder();
        if (home.empty() || home[0] != '/')
            return {};
        config = home + "/.config";
    }
    return config + "/" + kFolderName;
}

std::string RegistryStore::machineFolder()
{
    return underSystemRoot(std::string("var/lib/") + kFolderName);
}

// Splits a key path into a hive file and the keys within it. HKEY_USERS\Name\Software selects the
// file for Name, leaves "Software" as the only key and sets the display name to HKEY_USERS\Name.
// An empty result means that no hive can serve the path; a located file need not exist.
std::optional<RegistryStore::Hive> RegistryStore::locate(const KeyPath &path)
{
    Hive hive;
    hive.displayName = registry::rootName(path.root);
    switch (path.root) {
    case Root::CurrentUser:
        // Without a home there is no current user's store.
        if (userFolder().empty())
            return std::nullopt;
        hive.file = userFolder() + "/HKEY_CURRENT_USER" + kSuffix;
        hive.keys = path.keys;
        return hive;
    case Root::LocalMachine:
        hive.file = machineFolder() + "/HKEY_LOCAL_MACHINE" + kSuffix;
        hive.keys = path.keys;
        hive.machineWide = true;
        return hive;
    case Root::Users:
        break;
    }
    if (path.keys.empty() || !usableHiveName(path.keys.front()))
        return std::nullopt;
    const std::string wanted = registry::foldCase(path.keys.front());
    std::string name = path.keys.front();
    hive.file = machineFolder() + "/HKEY_USERS/" + name + kSuffix;
    // File names are case-sensitive but key names are not, so an existing hive whose folded name
    // matches takes the place of the typed spelling.
    for (const auto &present : userHives()) {
        if (registry::foldCase(present.first) == wanted) {
            name = present.first;
            hive.file = present.second;
            break;
        }
    }
    // This backslash is also how modify recognises a user hive, so the display names of the other
    // roots must not contain one.
    hive.displayName += "\\" + name;
    hive.keys.assign(path.keys.begin() + 1, path.keys.end());
    hive.machineWide = true;
    return hive;
}

// Runs one load, change and replace cycle under the folder lock. The change callback edits the
// tree in place and returns whether there is something to save.
template <typename Change>
bool RegistryStore::modify(const Hive &hive, Change change)
{
    const std::string folder = hive.file.substr(0, hive.file.rfind('/'));
    // A user hive is never created here: its file is its presence.
    if (hive.displayName.find('\\') == std::string::npos
        && !makePath(folder, hive.machineWide ? 0755 : 0700))
        return false;
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return false;
    // One writer at a time per folder, so that two processes do not lose each other's values.
    bool ok = ::flock(folderFd, LOCK_EX) == 0;
    Key tree;
    mode_t mode = hive.machineWide ? 0644 : 0600;
    if (ok) {
        // Reading after taking the lock makes the change build on the latest saved content.
        const HiveState state = readHive(hive.file, tree);
        struct stat info;
        // Replacement creates a new file, so the existing permission bits are carried over; the
        // default mode applies only to a hive being created.
        if (state == HiveState::Valid && ::stat(hive.file.c_str(), &info) == 0)
            mode = info.st_mode & 07777;
        const bool isUserHive = hive.displayName.find('\\') != std::string::npos;
        // Renaming needs write access to the folder, not to the file, so a read-only hive would be
        // replaced without this explicit test. A bad hive is refused and left as it is, and a
        // missing one may be created unless it belongs to a user.
        ok = state == HiveState::Valid ? ::access(hive.file.c_str(), W_OK) == 0
                                       : state == HiveState::Missing && !isUserHive;
    }
    // When change returns false, nothing is written and the result stays true, so removing a value
    // whose key is absent succeeds without touching the file.
    if (ok && change(tree))
        ok = replaceFile(folder, hive.file, registry::serialize(tree), mode, folderFd);
    ::close(folderFd);  // also releases the lock
    return ok;
}

std::optional<RegistryValue> RegistryStore::read(const std::string &keyPath,
                                                 const std::string &valueName) const
{
    const auto path = registry::parseKeyPath(keyPath);
    const auto hive = path ? locate(*path) : std::nullopt;
    if (!hive)
        return std::nullopt;
    Key tree;
    readHive(hive->file, tree);
    const Key *key = tree.find(hive->keys);
    const RegistryValue *value = key ? key->value(valueName) : nullptr;
    if (!value)
        return std::nullopt;
    // Returns a copy, because the tree that holds the value ends with this call.
    return *value;
}

bool RegistryStore::write(const std::string &keyPath, const std::string &valueName,
                          const RegistryValue &value)
{
    const auto path = registry::parseKeyPath(keyPath);
    const auto hive = path ? locate(*path) : std::nullopt;
    if (!hive)
        return false;
    return modify(*hive, [&](Key &tree) {
        // ensure supplies the key to write into, so a value can be stored under a path that is not
        // in the hive yet.
        tree.ensure(hive->keys).setValue(valueName, value);
        return true;
    });
}

bool RegistryStore::remove(const std::string &keyPath, const std::string &valueName)
{
    const auto path = registry::parseKeyPath(keyPath);
    const auto hive = path ? locate(*path) : std::nullopt;
    if (!hive)
        return false;
    return modify(*hive, [&](Key &tree) {
        Key *key = tree.find(hive->keys);
        return key && key->removeValue(valueName);
    });
}

std::vector<std::string> RegistryStore::subkeys(const std::string &keyPath) const
{
    const auto path = registry::parseKeyPath(keyPath);
    if (!path)
        return {};
    std::vector<std::string> names;
    // With no key after the root there is no single hive to open, and locate would return nothing,
    // so the names come from the files.
    if (path->root == Root::Users && path->keys.empty()) {
        for (const auto &present : userHives())
            names.push_back(present.first);
        return names;
    }
    const auto hive = locate(*path);
    if (!hive)
        return names;
    Key tree;
    readHive(hive->file, tree);
    const Key *key = tree.find(hive->keys);
    return key ? key->subkeyNames() : names;
}

std::vector<RegistryEntry> RegistryStore::list(const std::string &keyPath) const
{
    const auto path = registry::parseKeyPath(keyPath);
    if (!path)
        return {};
    std::vector<RegistryEntry> entries;
    if (path->root == Root::Users && path->keys.empty()) {
        for (const auto &present : userHives()) {
            // Recursion goes one level deep, because each path built here has a key after the root
            // and takes the single-hive route below.
            const auto more = list(std::string("HKEY_USERS\\") + present.first);
            entries.insert(entries.end(), more.begin(), more.end());
        }
        return entries;
    }
    const auto hive = locate(*path);
    if (!hive)
        return entries;
    Key tree;
    readHive(hive->file, tree);
    const Key *key = tree.find(hive->keys);
    if (!key)
        return entries;
    // The listed paths use the stored spelling of every key on the way down.
    std::vector<std::string> stored;
    const Key *walk = &tree;
    for (const std::string &name : hive->keys) {
        // Steps down one key at a time to collect each stored name. The result is used without a
        // null test because the full path was already found above.
        walk = walk->find(std::vector<std::string>{name});
        stored.push_back(walk->name);
    }
    key->collect(joinKeys(hive->displayName, stored), entries);
    return entries;
}

}  // namespace platform
