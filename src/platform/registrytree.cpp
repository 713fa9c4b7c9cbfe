/*
 * Turns the text of a hive into a tree of keys and back, and answers lookups on that tree. parse
 * checks the frame of the text and then applies its lines in order through ensure and setValue,
 * while serialize walks the tree depth first and writes each key ahead of its values, the order
 * parse depends on. Both maps are indexed by the foldCase form with the first spelling stored in
 * the entry, so a name has to be folded before it is looked up. Names and texts are escaped on
 * output, which lets parse split on raw tabs and newlines.
 */
#include "platform/registrytree.h"

#include <cerrno>
#include <cstdlib>

namespace platform {
namespace registry {

namespace {

const char kHeader[] = "mirova-registry 1";
const char kEnd[] = "end";

// N separators give N+1 parts, empty ones included: "a\n" gives "a" and "", and an empty text
// gives one empty part. The result is therefore never empty, and parse can call front() and back()
// on it unchecked.
std::vector<std::string> splitOn(const std::string &text, char separator)
{
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        const auto at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos)
            return parts;
        start = at + 1;
    }
}

// The backslash itself has to be escaped, or a name holding a backslash followed by "t" would come
// back as a tab.
std::string escapeField(const std::string &field)
{
    std::string out;
    out.reserve(field.size());
    for (const char c : field) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

// Strict inverse of escapeField: a lone backslash at the end or an unknown escape letter gives
// nullopt, which makes parse reject the whole text.
std::optional<std::string> unescapeField(const std::string &field)
{
    std::string out;
    out.reserve(field.size());
    for (std::string::size_type i = 0; i < field.size(); ++i) {
        const char c = field[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i == field.size())
            return std::nullopt;
        switch (field[i]) {
        case '\\': out += '\\'; break;
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        default: return std::nullopt;
        }
    }
    return out;
}

// pathFields is the escaped path with a tab before each name, so the root's line is a bare "key"
// and a nested one reads "key", tab, "SOFTWARE", tab, "Classes". The key line is written even
// without values, which keeps empty keys across a round trip.
void serializeKey(const Key &key, const std::string &pathFields, std::string &out)
{
    out += "key" + pathFields + "\n";
    for (const auto &entry : key.values) {
        const auto &[name, value] = entry.second;
        if (value.kind == RegistryValue::Kind::Integer)
            out += "value\tinteger\t" + escapeField(name) + "\t" + std::to_string(value.number) + "\n";
        else
            out += "value\tstring\t" + escapeField(name) + "\t" + escapeField(value.text) + "\n";
    }
    for (const auto &entry : key.subkeys)
        serializeKey(entry.second, pathFields + "\t" + escapeField(entry.second.name), out);
}

std::optional<std::int64_t> parseNumber(const std::string &text)
{
    if (text.empty())
        return std::nullopt;
    // strtoll leaves errno alone on success, so a stale error would otherwise reject a good
    // number. Overflow sets it, and the end pointer catches leftovers such as the "x" in "12x".
    errno = 0;
    char *end = nullptr;
    const long long number = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end != text.c_str() + text.size())
        return std::nullopt;
    return number;
}

}  // namespace

const char *rootName(Root root)
{
    switch (root) {
    case Root::CurrentUser: return "HKEY_CURRENT_USER";
    case Root::LocalMachine: return "HKEY_LOCAL_MACHINE";
    case Root::Users: return "HKEY_USERS";
    }
    return "";
}

// Only the bytes A to Z change, so the result does not depend on the locale and multi-byte UTF-8
// sequences stay intact; names differing in the case of a non-ASCII letter remain distinct.
std::string foldCase(const std::string &name)
{
    std::string folded = name;
    for (char &c : folded) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return folded;
}

std::optional<KeyPath> parseKeyPath(const std::string &keyPath)
{
    std::vector<std::string> components;
    for (std::string &part : splitOn(keyPath, '\\')) {
        if (!part.empty())
            components.push_back(std::move(part));
    }
    if (components.empty())
        return std::nullopt;
    const std::string head = foldCase(components.front());
    KeyPath path;
    if (head == "hkey_current_user")
        path.root = Root::CurrentUser;
    else if (head == "hkey_local_machine")
        path.root = Root::LocalMachine;
    else if (head == "hkey_users")
        path.root = Root::Users;
    else
        return std::nullopt;
    path.keys.assign(components.begin() + 1, components.end());
    return path;
}

// An empty path yields this key itself. The pointer leads into the tree and survives later
// insertions, since map nodes do not move, but not the removal of that key.
const Key *Key::find(const std::vector<std::string> &path) const
{
    const Key *key = this;
    for (const std::string &name : path) {
        const auto it = key->subkeys.find(foldCase(name));
        if (it == key->subkeys.end())
            return nullptr;
        key = &it->second;
    }
    return key;
}

Key *Key::find(const std::vector<std::string> &path)
{
    return const_cast<Key *>(static_cast<const Key *>(this)->find(path));
}

Key &Key::ensure(const std::vector<std::string> &path)
{
    Key *key = this;
    for (const std::string &name : path) {
        // The spelling is stored only on creation: after "Software", a call with "SOFTWARE"
        // reaches the same key and leaves its name alone.
        auto inserted = key->subkeys.try_emplace(foldCase(name));
        if (inserted.second)
            inserted.first->second.name = name;
        key = &inserted.first->second;
    }
    return *key;
}

namespace {
// The empty name is the default value too, as on Windows; both are kept as ".".
std::string valueSpelling(const std::string &valueName)
{
    return valueName.empty() ? std::string(".") : valueName;
}
}  // namespace

const RegistryValue *Key::value(const std::string &valueName) const
{
    const auto it = values.find(foldCase(valueSpelling(valueName)));
    return it == values.end() ? nullptr : &it->second.second;
}

void Key::setValue(const std::string &valueName, const RegistryValue &value)
{
    const std::string name = valueSpelling(valueName);
    // try_emplace changes nothing when the name exists, so the branch below replaces the data
    // alone and the first spelling stays.
    auto inserted = values.try_emplace(foldCase(name), name, value);
    if (!inserted.second)
        inserted.first->second.second = value;
}

bool Key::removeValue(const std::string &valueName)
{
    return values.erase(foldCase(valueSpelling(valueName))) > 0;
}

std::vector<std::string> Key::subkeyNames() const
{
    std::vector<std::string> names;
    for (const auto &entry : subkeys)
        names.push_back(entry.second.name);
    return names;
}

// A key without values adds no entry of its own, so an empty key cannot be seen in the result.
void Key::collect(const std::string &prefix, std::vector<RegistryEntry> &out) const
{
    for (const auto &entry : values)
        out.push_back({prefix, entry.second.first, entry.second.second});
    for (const auto &entry : subkeys)
        entry.second.collect(prefix + "\\" + entry.second.name, out);
}

std::string serialize(const Key &hive)
{
    std::string out = std::string(kHeader) + "\n";
    serializeKey(hive, "", out);
    out += std::string(kEnd) + "\n";
    return out;
}

std::optional<Key> parse(const std::string &text)
{
    Key hive;
    // This has to come before the frame check, which would reject an empty text for its missing
    // header.
    if (text.empty())
        return hive;
    // The smallest accepted text, header and "end" each with a newline, splits into three parts. A
    // file cut off before its last newline fails the check.
    std::vector<std::string> lines = splitOn(text, '\n');
    // A complete hive ends with "end" and a newline: the last split part is empty.
    if (lines.size() < 3 || !lines.back().empty() || lines.front() != kHeader
        || lines[lines.size() - 2] != kEnd)
        return std::nullopt;
    // Stays null until the first key line, so a value line ahead of any key is rejected. Later
    // ensure calls do not invalidate it.
    Key *current = nullptr;
    // Starts after the header and stops before the last two parts, "end" and the empty one.
    for (std::size_t i = 1; i + 2 < lines.size(); ++i) {
        const std::vector<std::string> fields = splitOn(lines[i], '\t');
        if (fields.front() == "key") {
            std::vector<std::string> path;
            // A bare "key" line leaves the path empty, and ensure then returns the root.
            for (std::size_t f = 1; f < fields.size(); ++f) {
                auto name = unescapeField(fields[f]);
                if (!name || name->empty())
                    return std::nullopt;
                path.push_back(*name);
            }
            current = &hive.ensure(path);
        } else if (fields.front() == "value" && fields.size() == 4 && current) {
            const auto name = unescapeField(fields[2]);
            if (!name)
                return std::nullopt;
            RegistryValue value;
            if (fields[1] == "string") {
                const auto data = unescapeField(fields[3]);
                if (!data)
                    return std::nullopt;
                value.text = *data;
            } else if (fields[1] == "integer") {
                const auto number = parseNumber(fields[3]);
                if (!number)
                    return std::nullopt;
                value.kind = RegistryValue::Kind::Integer;
                value.number = *number;
            } else {
                return std::nullopt;
            }
            // A repeated value line overwrites the earlier data, and a repeated key line adds to
            // the existing key.
            current->setValue(*name, value);
        } else {
            return std::nullopt;
        }
    }
    return hive;
}

}  // namespace registry
}  // namespace platform
