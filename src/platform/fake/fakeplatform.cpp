/*
 * Answers platform queries from memory: lookups read fields that are filled in beforehand, while
 * actions such as starting a program or making a shortcut record their arguments and return a
 * preset result. The registry is one key tree per root in roots_. Registry access parses the key
 * path first, and writes and removals must also pass changeDenied before they touch a tree. Run
 * locks share one counter with the platform object, so a second lock is refused while the first
 * lives.
 */
#include "platform/fake/fakeplatform.h"

namespace platform {

namespace {

using registry::KeyPath;
using registry::Root;

// Under Users the first key is part of the hive's name, so that one user's hive can be denied
// without the others: keys {"A", "Software"} give the root name plus "\A". For other roots the
// keys play no part.
std::string hiveName(const KeyPath &path)
{
    std::string name = registry::rootName(path.root);
    if (path.root == Root::Users && !path.keys.empty())
        name += "\\" + path.keys.front();
    return name;
}

// Counts itself in the fake's number of live locks for as long as it lives.
class FakeRunLock final : public RunLock {
public:
    // Shared ownership keeps the counter valid for the destructor even when the lock outlives the
    // platform object that issued it.
    explicit FakeRunLock(std::shared_ptr<int> live) : live_(std::move(live)) { ++*live_; }
    ~FakeRunLock() override { --*live_; }

private:
    std::shared_ptr<int> live_;
};

std::string joinPath(const std::string &root, const std::vector<std::string> &keys)
{
    std::string text = root;
    for (const std::string &key : keys)
        text += "\\" + key;
    return text;
}

}  // namespace

RegistryValue textValue(const std::string &text)
{
    RegistryValue value;
    value.text = text;
    return value;
}

RegistryValue numberValue(std::int64_t number)
{
    RegistryValue value;
    value.kind = RegistryValue::Kind::Integer;
    value.number = number;
    return value;
}

std::optional<std::vector<std::string>> FakePlatform::commandLineArguments() const
{
    return commandLine;
}

std::vector<ProcessEntry> FakePlatform::processes() const
{
    return runningProcesses;
}

std::string FakePlatform::knownFolder(KnownFolder folder) const
{
    const auto it = knownFolders.find(folder);
    return it == knownFolders.end() ? std::string() : it->second;
}

std::string FakePlatform::tempFolder() const
{
    return temp;
}

std::vector<std::string> FakePlatform::driveRoots() const
{
    std::vector<std::string> roots;
    for (const auto &drive : drives)
        roots.push_back(drive.first);
    return roots;
}

std::int64_t FakePlatform::freeBytes(const std::string &root) const
{
    const auto it = drives.find(root);
    // -1 marks an unknown drive, so it stays distinct from a full one with 0 bytes free.
    return it == drives.end() ? -1 : it->second.freeBytes;
}

DriveType FakePlatform::driveType(const std::string &root) const
{
    const auto it = drives.find(root);
    return it == drives.end() ? DriveType::NoRootDir : it->second.type;
}

// Checks from the widest rule to the narrowest: whole hive, single key, single value, all without
// regard to case. A denied key covers that key alone: denying "A" leaves "A\B" open to change.
bool FakePlatform::changeDenied(const KeyPath &path, const std::string &valueName) const
{
    const std::string hive = registry::foldCase(hiveName(path));
    for (const std::string &denied : deniedHives) {
        if (registry::foldCase(denied) == hive)
            return true;
    }
    const std::string key = registry::foldCase(joinPath(registry::rootName(path.root), path.keys));
    // The denied path is parsed and rebuilt like the requested one, so both are compared in the
    // same form. An entry that does not parse matches nothing.
    const auto sameKey = [&key](const std::string &keyPath) {
        const auto parsed = registry::parseKeyPath(keyPath);
        return parsed && registry::foldCase(joinPath(registry::rootName(parsed->root), parsed->keys)) == key;
    };
    for (const std::string &denied : deniedKeys) {
        if (sameKey(denied))
            return true;
    }
    for (const auto &denied : deniedValues) {
        if (registry::foldCase(denied.second) == registry::foldCase(valueName) && sameKey(denied.first))
            return true;
    }
    return false;
}

std::optional<RegistryValue> FakePlatform::readRegistry(const std::string &keyPath,
                                                        const std::string &valueName) const
{
    const auto path = registry::parseKeyPath(keyPath);
    if (!path)
        return std::nullopt;
    const registry::Key *key = roots_[static_cast<int>(path->root)].find(path->keys);
    const RegistryValue *value = key ? key->value(valueName) : nullptr;
    if (!value)
        return std::nullopt;
    return *value;
}

bool FakePlatform::writeRegistry(const std::string &keyPath, const std::string &valueName,
                                 const RegistryValue &value)
{
    const auto path = registry::parseKeyPath(keyPath);
    // Values directly at the Users root are refused; a write there needs at least one key below
    // it.
    if (!path || (path->root == Root::Users && path->keys.empty()))
        return false;
    if (changeDenied(*path, valueName))
        return false;
    roots_[static_cast<int>(path->root)].ensure(path->keys).setValue(valueName, value);
    // Reached only by writes that took effect, so refused ones leave no entry here. The key path
    // is rebuilt from its parsed form and may differ from the caller's spelling.
    registryWrites.emplace_back(joinPath(registry::rootName(path->root), path->keys), valueName);
    return true;
}

bool FakePlatform::removeRegistryValue(const std::string &keyPath, const std::string &valueName)
{
    const auto path = registry::parseKeyPath(keyPath);
    if (!path)
        return false;
    // Tested before the lookup, so removing a missing value from a denied key still fails.
    if (changeDenied(*path, valueName))
        return false;
    registry::Key *key = roots_[static_cast<int>(path->root)].find(path->keys);
    // Removing a value that is not there succeeds, as it does on the real store.
    if (key)
        key->removeValue(valueName);
    return true;
}

std::vector<std::string> FakePlatform::registrySubkeys(const std::string &keyPath) const
{
    const auto path = registry::parseKeyPath(keyPath);
    if (!path)
        return {};
    const registry::Key *key = roots_[static_cast<int>(path->root)].find(path->keys);
    return key ? key->subkeyNames() : std::vector<std::string>();
}

std::vector<RegistryEntry> FakePlatform::listRegistry(const std::string &keyPath) const
{
    const auto path = registry::parseKeyPath(keyPath);
    if (!path)
        return {};
    const registry::Key &root = roots_[static_cast<int>(path->root)];
    const registry::Key *key = root.find(path->keys);
    std::vector<RegistryEntry> entries;
    if (!key)
        return entries;
    // The prefix takes the stored spelling of each key on the way down.
    std::vector<std::string> stored;
    const registry::Key *walk = &root;
    // No step yields null here because the full path was found above; the early return for a
    // missing key must stay ahead of this loop.
    for (const std::string &name : path->keys) {
        walk = walk->find({name});
        stored.push_back(walk->name);
    }
    key->collect(joinPath(registry::rootName(path->root), stored), entries);
    return entries;
}

std::string FakePlatform::registryText(const std::string &keyPath, const std::string &valueName) const
{
    const auto value = readRegistry(keyPath, valueName);
    if (!value)
        return {};
    // An integer comes back in decimal, 42 as "42". A missing value and an empty text both give
    // empty text, so a caller that must tell them apart needs readRegistry.
    return value->kind == RegistryValue::Kind::Integer ? std::to_string(value->number) : value->text;
}

void FakePlatform::notifyAssociationsChanged(bool idList)
{
    associationNotifications.push_back(idList);
}

std::uint32_t FakePlatform::startElevated(const std::string &program, const std::string &parameters)
{
    elevations.push_back({program, parameters});
    return elevationResult;
}

LaunchResult FakePlatform::startAsDesktopUser(const std::string &program)
{
    desktopStarts.push_back(program);
    return desktopStartResult;
}

bool FakePlatform::registerLibrary(const std::string &path, bool *hadExport)
{
    registeredLibraries.push_back(path);
    const auto it = libraries.find(path);
    // The map's flag says whether the library has the export, not whether registration succeeds: a
    // path listed with false returns true and sets *hadExport to false. An unlisted path gives
    // false for both.
    if (hadExport)
        *hadExport = it != libraries.end() && it->second;
    return it != libraries.end();
}

std::string FakePlatform::fileVersion(const std::string &path) const
{
    const auto it = fileVersions.find(path);
    return it == fileVersions.end() ? std::string() : it->second;
}

bool FakePlatform::createShortcut(const std::string &target, const std::string &linkPath)
{
    // Recorded before the result is decided, so refused attempts appear in the list too.
    shortcuts.push_back({target, linkPath});
    return shortcutResult && refusedLinks.count(linkPath) == 0;
}

// Never blocks: the wait is only recorded. An unusable lock takes precedence over a held one and
// returns its detail with the status left at its default. With the counter at 0 and runLockHeld
// false, the first call acquires and raises it to 1; the next reports Held until the first lock is
// destroyed.
RunLockResult FakePlatform::acquireRunLock(unsigned waitMs)
{
    runLockWaits.push_back(waitMs);
    RunLockResult result;
    if (!runLockUnusable.empty()) {
        result.detail = runLockUnusable;
        return result;
    }
    if (runLockHeld || *liveRunLocks_ > 0) {
        result.status = RunLockStatus::Held;
        return result;
    }
    result.status = RunLockStatus::Acquired;
    result.lock = std::make_unique<FakeRunLock>(liveRunLocks_);
    return result;
}

}  // namespace platform
