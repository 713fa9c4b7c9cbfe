#pragma once

// A reader of INI files as Qt's QSettings reads them on Windows, for the launcher that is built
// without Qt: the installer writes config.ini and usr.ini through QSettings.
//
// - "[Group]" names the group of the keys below it; "[General]" holds the keys without a group
//   ("[%General]" is the group named "General"). A "\" or "/" inside a key separates groups too,
//   so "[General]" "libPath\dir=..." and "[libPath]" "dir=..." are the same key.
// - Values may be quoted and carry escapes ("\\", "\"", "\n", "\xHHHH" for a UTF-16 unit, ...);
//   ";" starts a comment outside quotes; unquoted spaces around a value are dropped.
// - A value with an unquoted "," is a list, which has no text (empty), as in QSettings.
// - Keys are matched without regard to letter case. Sections of one name are read as one, all
//   sections in the order of their names; of several spellings of one key the last read wins.
// - "@@..." is the text "@...", Qt's typed values ("@ByteArray(...)", "@Variant(...)") are not
//   decoded.
// Text is UTF-8 (a leading byte-order mark is skipped).

#include <map>
#include <string>
#include <string_view>

namespace sample {

class IniFile
{
public:
    static IniFile parse(std::string_view bytes);

    // The text of "group/key" ("/" repeated or leading is ignored); empty when missing.
    std::string value(std::string_view key) const;

private:
    std::map<std::string, std::string> mValues;  // by lower-case key without empty groups
};

}  // namespace sample
