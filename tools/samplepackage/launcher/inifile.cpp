#include "inifile.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace sample {
namespace {

constexpr std::size_t npos = std::string_view::npos;

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (isSpace(text.front()) || text.front() == '\f' || text.front() == '\v'))
        text.remove_prefix(1);
    while (!text.empty() && (isSpace(text.back()) || text.back() == '\f' || text.back() == '\v'))
        text.remove_suffix(1);
    return text;
}

std::string lowered(std::string text)
{
    for (char &c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

int digitValue(char c, unsigned base)
{
    int value = -1;
    if (c >= '0' && c <= '9')
        value = c - '0';
    else if (c >= 'a' && c <= 'f')
        value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        value = c - 'A' + 10;
    return value >= 0 && static_cast<unsigned>(value) < base ? value : -1;
}

// UTF-8 text built from raw bytes of the file and from escaped UTF-16 units. A high surrogate
// waits for its low half; one left alone becomes U+FFFD.
class TextBuilder
{
public:
    void bytes(std::string_view raw)
    {
        settle();
        mText.append(raw);
    }

    void unit(unsigned value)
    {
        const unsigned u = value & 0xFFFF;
        const bool low = u >= 0xDC00 && u <= 0xDFFF;
        if (mHigh != 0 && low) {
            codePoint(0x10000 + ((mHigh - 0xD800) << 10) + (u - 0xDC00));
            mHigh = 0;
            return;
        }
        settle();
        if (u >= 0xD800 && u <= 0xDBFF)
            mHigh = u;
        else
            codePoint(low ? 0xFFFD : u);
    }

    // Bytes so far, without a high surrogate still waiting.
    std::size_t size() const { return mText.size(); }

    // Drops the spaces and tabs at the end that lie beyond limit.
    void chopSpaces(std::size_t limit)
    {
        settle();
        while (mText.size() > limit && (mText.back() == ' ' || mText.back() == '\t'))
            mText.pop_back();
    }

    std::string take()
    {
        settle();
        return std::move(mText);
    }

private:
    void settle()
    {
        if (mHigh != 0)
            codePoint(0xFFFD);
        mHigh = 0;
    }

    void codePoint(unsigned cp)
    {
        if (cp < 0x80) {
            mText += static_cast<char>(cp);
        } else if (cp < 0x800) {
            mText += static_cast<char>(0xC0 | (cp >> 6));
            mText += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            mText += static_cast<char>(0xE0 | (cp >> 12));
            mText += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            mText += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            mText += static_cast<char>(0xF0 | (cp >> 18));
            mText += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            mText += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            mText += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    std::string mText;
    unsigned mHigh = 0;
};

// The digits of a key's "%" escape read as a hex number the way QSettings reads them: spaces
// around the number, a "+" and a "0x" before it are allowed.
std::optional<unsigned> hexNumber(std::string_view digits)
{
    const auto space = [](char c) { return isSpace(c) || c == '\f' || c == '\v'; };
    std::size_t i = 0;
    while (i < digits.size() && space(digits[i]))
        ++i;
    if (i < digits.size() && digits[i] == '+')
        ++i;
    if (i + 2 < digits.size() && digits[i] == '0' && (digits[i + 1] == 'x' || digits[i + 1] == 'X')
        && digitValue(digits[i + 2], 16) >= 0)
        i += 2;
    const std::size_t start = i;
    unsigned value = 0;
    for (; i < digits.size() && digitValue(digits[i], 16) >= 0; ++i)
        value = value * 16 + static_cast<unsigned>(digitValue(digits[i], 16));
    const std::size_t end = i;
    while (i < digits.size() && space(digits[i]))
        ++i;
    if (end == start || i != digits.size())
        return std::nullopt;
    return value;
}

// A key or section name: "\" separates groups like "/", "%XX" and "%UXXXX" are escaped units.
std::string unescapedKey(std::string_view key)
{
    TextBuilder text;
    std::size_t i = 0;
    while (i < key.size()) {
        const char c = key[i];
        if (c == '\\') {
            text.bytes("/");
            ++i;
            continue;
        }
        std::size_t digits = 2;
        std::size_t first = i + 1;
        if (c == '%' && first < key.size() && key[first] == 'U') {
            ++first;
            digits = 4;
        }
        const std::optional<unsigned> value = c == '%' && first + digits <= key.size()
                                                  ? hexNumber(key.substr(first, digits))
                                                  : std::nullopt;
        if (value) {
            text.unit(*value);
            i = first + digits;
        } else {
            text.bytes(key.substr(i, 1));
            ++i;
        }
    }
    return text.take();
}

// The text of a value: spaces before it and unquoted spaces after it dropped, quotes removed,
// escapes resolved. An unquoted "," makes the value a list, which has no text.
std::string unescapedValue(std::string_view s)
{
    static constexpr char kEscapes[][2] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'},
                                           {'r', '\r'}, {'t', '\t'}, {'v', '\v'}, {'"', '"'},
                                           {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
    TextBuilder text;
    bool inQuotes = false;
    bool quoted = false;
    std::size_t i = 0;
    std::size_t chopLimit = 0;  // spaces up to here came from quotes or escapes: they stay
    const auto skipSpaces = [&] {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
            ++i;
        chopLimit = text.size();
    };
    skipSpaces();
    while (i < s.size()) {
        const char c = s[i];
        if (c == '\\') {
            ++i;
            if (i < s.size()) {
                const char e = s[i++];
                const auto simple = std::find_if(std::begin(kEscapes), std::end(kEscapes),
                                                 [e](const char *pair) { return pair[0] == e; });
                if (simple != std::end(kEscapes)) {
                    text.unit(static_cast<unsigned char>((*simple)[1]));
                } else if (e == 'x' || (e >= '0' && e <= '7')) {
                    // "\x" takes any number of hex digits, "\0".."\7" octal ones: one UTF-16 unit.
                    const unsigned base = e == 'x' ? 16 : 8;
                    bool any = base == 8;
                    unsigned value = base == 8 ? static_cast<unsigned>(e - '0') : 0;
                    for (; i < s.size() && digitValue(s[i], base) >= 0; ++i, any = true)
                        value = value * base + static_cast<unsigned>(digitValue(s[i], base));
                    if (any)
                        text.unit(value);
                } else if (e == '\n' || e == '\r') {
                    // A continued line; "\r\n" and "\n\r" are one line end.
                    if (i < s.size() && (s[i] == '\n' || s[i] == '\r') && s[i] != e)
                        ++i;
                }
                // Any other escaped character is dropped.
            }
            chopLimit = text.size();
        } else if (c == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes)
                skipSpaces();
        } else if (c == ',' && !inQuotes) {
            return {};
        } else {
            std::size_t j = i + 1;
            while (j < s.size() && s[j] != '\\' && s[j] != '"' && s[j] != ',')
                ++j;
            text.bytes(s.substr(i, j - i));
            i = j;
        }
    }
    if (!quoted)
        text.chopSpaces(chopLimit);
    std::string value = text.take();
    // A text that starts with "@" is written as "@@..." (a single "@" marks Qt's typed values).
    if (value.compare(0, 2, "@@") == 0)
        value.erase(0, 1);
    return value;
}

// A key for the map: lower case, groups separated by single "/", none empty.
std::string normalizedKey(std::string_view key)
{
    std::string result;
    std::size_t start = 0;
    while (start <= key.size()) {
        const std::size_t end = std::min(key.find('/', start), key.size());
        if (end > start) {
            if (!result.empty())
                result += '/';
            result.append(key.substr(start, end - start));
        }
        start = end + 1;
    }
    return lowered(std::move(result));
}

struct Line {
    std::size_t start = 0;
    std::size_t length = 0;
    std::size_t equals = npos;  // the first unquoted "=", from the start of data
};

// The next logical line from pos on: blank lines and ";" comment lines are skipped, quoted text
// and a "\" before the line end continue a line, an unquoted ";" ends it (a comment follows).
bool nextLine(std::string_view data, std::size_t &pos, Line &line)
{
    bool inQuotes = false;
    line.equals = npos;
    std::size_t start = pos;
    while (start < data.size() && isSpace(data[start]))
        ++start;
    std::size_t i = start;
    while (i < data.size()) {
        const char c = data[i++];
        if (c == '=') {
            if (!inQuotes && line.equals == npos)
                line.equals = i - 1;
        } else if (c == '\n' || c == '\r') {
            if (!inQuotes) {
                --i;
                break;
            }
        } else if (c == '\\') {
            if (i < data.size()) {
                const char next = data[i++];
                if (i < data.size() && ((next == '\n' && data[i] == '\r') || (next == '\r' && data[i] == '\n')))
                    ++i;
            }
        } else if (c == '"') {
            inQuotes = !inQuotes;
        } else if (c == ';') {
            if (i == start + 1) {
                while (i < data.size() && data[i] != '\n' && data[i] != '\r')
                    ++i;
                while (i < data.size() && isSpace(data[i]))
                    ++i;
                start = i;
            } else if (!inQuotes) {
                --i;
                break;
            }
        }
    }
    pos = i;
    line.start = start;
    line.length = i - start;
    return line.length > 0;
}

// The group prefix of a section header's name ("" for the keys without a group).
std::string sectionPrefix(std::string_view name)
{
    const std::string lower = lowered(std::string(name));
    if (lower == "general")
        return {};
    if (lower == "%general")
        return std::string(name.substr(1)) + '/';
    return unescapedKey(name) + '/';
}

}  // namespace

IniFile IniFile::parse(std::string_view data)
{
    if (data.substr(0, 3) == "\xEF\xBB\xBF")
        data.remove_prefix(3);

    struct Entry {
        std::string section;  // lower case: sections are read in this order, as by QSettings
        std::string key;
        std::string value;
    };
    std::vector<Entry> entries;
    std::string section;
    std::size_t pos = 0;
    Line line;
    while (nextLine(data, pos, line)) {
        const std::string_view text = data.substr(line.start, line.length);
        if (text.front() == '[') {
            const std::size_t close = text.find(']');
            section = sectionPrefix(trimmed(text.substr(1, close == npos ? npos : close - 1)));
            continue;
        }
        if (line.equals == npos)
            continue;
        std::size_t keyEnd = line.equals - line.start;
        while (keyEnd > 0 && (text[keyEnd - 1] == ' ' || text[keyEnd - 1] == '\t'))
            --keyEnd;
        entries.push_back({lowered(section), normalizedKey(section + unescapedKey(text.substr(0, keyEnd))),
                           unescapedValue(text.substr(line.equals - line.start + 1))});
    }

    // Sections of one name are read as one, in the order of their names; the last spelling of a
    // key read wins.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry &a, const Entry &b) { return a.section < b.section; });
    IniFile file;
    for (Entry &entry : entries)
        file.mValues[entry.key] = std::move(entry.value);
    return file;
}

std::string IniFile::value(std::string_view key) const
{
    const auto found = mValues.find(normalizedKey(key));
    return found == mValues.end() ? std::string() : found->second;
}

}  // namespace sample
