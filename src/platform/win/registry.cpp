/*
 * Reads, writes, deletes and lists registry values through the Win32 API. Key paths first pass
 * through locate, which yields a predefined root and a subkey path; the key is then opened in an
 * OpenKey, which closes it on every way out. Single reads end in query and decode, while the tree
 * listing runs through collect, which calls query for each value and itself for each subkey. No
 * state is kept between calls, and failures come back as nullopt, false or an empty list.
 */
#include "platform/win/registry.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "platform/registrytree.h"
#include "platform/win/widestring.h"

namespace platform {
namespace win {

namespace {

// Longest key name (255) and value name (16383) the registry allows, plus the terminator.
constexpr DWORD kMaxKeyName = 256;
constexpr DWORD kMaxValueName = 16384;

// An open key that closes itself.
class OpenKey {
public:
    OpenKey() = default;
    OpenKey(const OpenKey &) = delete;
    OpenKey &operator=(const OpenKey &) = delete;
    ~OpenKey()
    {
        if (handle_)
            RegCloseKey(handle_);
    }
    // Meant for one successful open per object: a second would overwrite handle_ and leave the
    // first key open.
    HKEY *receive() { return &handle_; }
    HKEY get() const { return handle_; }

private:
    HKEY handle_ = nullptr;
};

// root and subKey go to the registry calls; rootName and keys rebuild the readable path that
// listRegistryTree reports.
struct Location {
    HKEY root = nullptr;
    std::string rootName;
    std::vector<std::string> keys;  // spelled as the caller passed them
    std::wstring subKey;            // keys joined by "\\"
};

std::optional<Location> locate(const std::string &keyPath)
{
    const auto path = registry::parseKeyPath(keyPath);
    if (!path)
        return std::nullopt;
    Location location;
    switch (path->root) {
    case registry::Root::CurrentUser: location.root = HKEY_CURRENT_USER; break;
    case registry::Root::LocalMachine: location.root = HKEY_LOCAL_MACHINE; break;
    case registry::Root::Users: location.root = HKEY_USERS; break;
    }
    location.rootName = registry::rootName(path->root);
    location.keys = path->keys;
    std::string joined;
    for (const std::string &key : path->keys)
        joined += (joined.empty() ? "" : "\\") + key;
    const auto wide = toWide(joined);
    if (!wide)
        return std::nullopt;
    location.subKey = *wide;
    return location;
}

// The registry name of a value: "." is the default value, whose name is empty.
std::optional<std::wstring> valueNameOf(const std::string &valueName)
{
    if (valueName == ".")
        return std::wstring();
    return toWide(valueName);
}

bool open(const Location &location, REGSAM access, OpenKey &key)
{
    return RegOpenKeyExW(location.root, location.subKey.c_str(), 0, access, key.receive())
        == ERROR_SUCCESS;
}

// Turns raw value data into the interface's value; nullopt for types other than text and
// 32/64-bit numbers.
std::optional<RegistryValue> decode(DWORD type, const std::vector<BYTE> &data, DWORD size)
{
    RegistryValue value;
    switch (type) {
    // Expandable text is returned as stored: references such as %PATH% are not replaced.
    case REG_SZ:
    case REG_EXPAND_SZ: {
        // Stored text need not end with a terminator, or may carry several.
        std::size_t length = size / sizeof(wchar_t);
        const auto *text = reinterpret_cast<const wchar_t *>(data.data());
        // Only zeros at the end are cut: for the stored units a, b, 0, 0 length falls from 4 to 2.
        while (length > 0 && text[length - 1] == L'\0')
            --length;
        value.kind = RegistryValue::Kind::String;
        value.text = toUtf8(text, length);
        return value;
    }
    case REG_DWORD: {
        // The registry keeps type and length separately, so a value marked REG_DWORD may hold
        // fewer than four bytes.
        if (size < sizeof(DWORD))
            return std::nullopt;
        DWORD number = 0;
        std::copy(data.begin(), data.begin() + sizeof(DWORD), reinterpret_cast<BYTE *>(&number));
        value.kind = RegistryValue::Kind::Integer;
        // DWORD is unsigned, so the bytes FF FF FF FF come back as 4294967295, not -1; the 64-bit
        // case below is signed.
        value.number = number;
        return value;
    }
    case REG_QWORD: {
        if (size < sizeof(std::uint64_t))
            return std::nullopt;
        std::int64_t number = 0;
        std::copy(data.begin(), data.begin() + sizeof(number), reinterpret_cast<BYTE *>(&number));
        value.kind = RegistryValue::Kind::Integer;
        value.number = number;
        return value;
    }
    default:
        return std::nullopt;
    }
}

// Asks for the size first, then fetches the data. Each fetch also refreshes type, so decode gets
// type and bytes from the same call. Any other error, a missing value among them, ends in nullopt.
std::optional<RegistryValue> query(HKEY key, const std::wstring &name)
{
    DWORD type = 0;
    DWORD size = 0;
    LSTATUS status = RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size);
    std::vector<BYTE> data;
    // The value may grow between the two calls; ask again until the buffer fits.
    while (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) {
        // The two spare bytes keep the buffer non-empty for a zero-length value: with a null data
        // pointer the call would report just the size. They are not counted in capacity.
        data.assign(size + sizeof(wchar_t), 0);
        DWORD capacity = size;
        status = RegQueryValueExW(key, name.c_str(), nullptr, &type, data.data(), &capacity);
        if (status == ERROR_SUCCESS)
            return decode(type, data, capacity);
        // ERROR_MORE_DATA leaves the needed size in capacity, which sizes the next buffer.
        size = capacity;
    }
    return std::nullopt;
}

std::vector<std::string> subkeysOf(HKEY key)
{
    std::vector<std::string> names;
    wchar_t name[kMaxKeyName];
    for (DWORD index = 0;; ++index) {
        // Goes in as the room including the terminator and comes out as the characters without it,
        // so it must be reset each round or a short name would shrink the room for the next.
        DWORD length = kMaxKeyName;
        const LSTATUS status =
            RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (status != ERROR_SUCCESS)
            break;
        names.push_back(toUtf8(name, length));
    }
    // Registry names ignore case; folding puts alpha before Beta, where a plain comparison would
    // put the capital first.
    std::sort(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
        return registry::foldCase(a) < registry::foldCase(b);
    });
    return names;
}

// Appends this key's values, sorted by name, then the whole subtree of each subkey in the order of
// subkeysOf. path only labels the entries; keys are opened relative to key.
void collect(HKEY key, const std::string &path, std::vector<RegistryEntry> &out)
{
    std::vector<RegistryEntry> values;
    // On the heap, because collect recurses and 16384 wide characters (32 KB) per level would use
    // up the stack.
    std::vector<wchar_t> name(kMaxValueName);
    for (DWORD index = 0;; ++index) {
        DWORD length = kMaxValueName;
        const LSTATUS status = RegEnumValueW(key, index, name.data(), &length, nullptr, nullptr,
                                             nullptr, nullptr);
        if (status != ERROR_SUCCESS)
            break;
        const std::wstring valueName(name.data(), length);
        const auto value = query(key, valueName);
        if (!value)
            continue;
        values.push_back({path, length == 0 ? "." : toUtf8(valueName), *value});
    }
    std::sort(values.begin(), values.end(), [](const RegistryEntry &a, const RegistryEntry &b) {
        return registry::foldCase(a.valueName) < registry::foldCase(b.valueName);
    });
    out.insert(out.end(), values.begin(), values.end());

    for (const std::string &subkey : subkeysOf(key)) {
        const auto wide = toWide(subkey);
        OpenKey child;
        // A subkey this account may not read, or one deleted meanwhile, drops out with everything
        // below it; the rest of the tree is still listed.
        if (!wide
            || RegOpenKeyExW(key, wide->c_str(), 0, KEY_READ, child.receive()) != ERROR_SUCCESS)
            continue;
        collect(child.get(), path + "\\" + subkey, out);
    }
}

}  // namespace

std::optional<RegistryValue> readRegistryValue(const std::string &keyPath,
                                               const std::string &valueName)
{
    const auto location = locate(keyPath);
    const auto name = valueNameOf(valueName);
    OpenKey key;
    if (!location || !name || !open(*location, KEY_QUERY_VALUE, key))
        return std::nullopt;
    return query(key.get(), *name);
}

bool writeRegistryValue(const std::string &keyPath, const std::string &valueName,
                        const RegistryValue &value)
{
    const auto location = locate(keyPath);
    const auto name = valueNameOf(valueName);
    if (!location || !name)
        return false;

    std::vector<BYTE> data;
    DWORD type = REG_SZ;
    if (value.kind == RegistryValue::Kind::Integer) {
        // A REG_DWORD holds 32 bits: accept what fits as signed or unsigned, refuse the rest
        // rather than storing a truncated number.
        if (value.number < std::numeric_limits<std::int32_t>::min()
            || value.number > std::numeric_limits<std::uint32_t>::max())
            return false;
        // -1 and 4294967295 both pass the check and store the same bits, FFFFFFFF; 4294967296 is
        // refused.
        const DWORD number = static_cast<DWORD>(value.number);
        const auto *bytes = reinterpret_cast<const BYTE *>(&number);
        data.assign(bytes, bytes + sizeof(number));
        type = REG_DWORD;
    } else {
        const auto text = toWide(value.text);
        if (!text)
            return false;
        const auto *bytes = reinterpret_cast<const BYTE *>(text->c_str());
        // The size of stored text includes its terminator: "ab" takes (2 + 1) * 2 = 6 bytes.
        data.assign(bytes, bytes + (text->size() + 1) * sizeof(wchar_t));
    }

    OpenKey key;
    // Creates missing keys along the path. It comes after the checks on path, name and value, so
    // input they refuse leaves no empty key behind.
    if (RegCreateKeyExW(location->root, location->subKey.c_str(), 0, nullptr,
                        REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, key.receive(), nullptr)
        != ERROR_SUCCESS)
        return false;
    return RegSetValueExW(key.get(), name->c_str(), 0, type, data.data(),
                          static_cast<DWORD>(data.size()))
        == ERROR_SUCCESS;
}

bool removeRegistryValue(const std::string &keyPath, const std::string &valueName)
{
    const auto location = locate(keyPath);
    const auto name = valueNameOf(valueName);
    if (!location || !name)
        return false;
    OpenKey key;
    // Called directly rather than through open, which returns just true or false: a missing key
    // must be told apart from one that cannot be opened.
    const LSTATUS opened = RegOpenKeyExW(location->root, location->subKey.c_str(), 0,
                                         KEY_SET_VALUE, key.receive());
    // A value that is not there is already removed.
    if (opened == ERROR_FILE_NOT_FOUND)
        return true;
    if (opened != ERROR_SUCCESS)
        return false;
    const LSTATUS status = RegDeleteValueW(key.get(), name->c_str());
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

std::vector<std::string> registrySubkeyNames(const std::string &keyPath)
{
    const auto location = locate(keyPath);
    OpenKey key;
    // The caller gets an empty list for a failure as well as for a key without subkeys.
    if (!location || !open(*location, KEY_ENUMERATE_SUB_KEYS, key))
        return {};
    return subkeysOf(key.get());
}

std::vector<RegistryEntry> listRegistryTree(const std::string &keyPath)
{
    const auto location = locate(keyPath);
    OpenKey key;
    if (!location || !open(*location, KEY_READ, key))
        return {};
    std::string path = location->rootName;
    for (const std::string &name : location->keys)
        path += "\\" + name;
    std::vector<RegistryEntry> entries;
    collect(key.get(), path, entries);
    return entries;
}

}  // namespace win
}  // namespace platform
