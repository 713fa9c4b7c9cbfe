#pragma once

// Names and string values of the event-tracking client, compared with a second, independent
// reading of the same rules: a name is 1 to 100 bytes of ASCII letters, digits, "_" and "$"
// that does not start with a digit; a text is UTF-8 decoded code point by code point (shortest
// form, no surrogates, nothing above U+10FFFF) whose one-byte characters are printable ASCII,
// tab, line feed or carriage return.
#include <cstdint>
#include <string>

#include <QByteArray>

#include "analytics/event_tracking/propertyset.h"
#include "analytics/event_tracking/validation.h"
#include "fields.h"

namespace fuzzoracle {

inline bool referenceName(const std::string &name)
{
    static const std::string first = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_$";
    static const std::string rest = first + "0123456789";
    return !name.empty() && name.size() <= 100 && first.find(name[0]) != std::string::npos
        && name.find_first_not_of(rest) == std::string::npos;
}

// Decodes every code point; `controlsAllowed` admits every one-byte character (what a JSON
// string can carry once escaped) instead of only the printable ones.
inline bool referenceUtf8(const std::string &text, bool controlsAllowed = false)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<std::uint8_t>(text[i]);
        if (lead < 0x80) {
            if (!controlsAllowed && !(lead >= 32 && lead <= 126) && lead != '\t' && lead != '\n' && lead != '\r')
                return false;
            ++i;
            continue;
        }
        std::size_t length;
        std::uint32_t code, least;
        if ((lead & 0xE0) == 0xC0) {
            length = 2, code = lead & 0x1F, least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, code = lead & 0x0F, least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, code = lead & 0x07, least = 0x10000;
        } else {
            return false;
        }
        if (text.size() - i < length)
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<std::uint8_t>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

inline std::string checkEventValidation(const QByteArray &input)
{
    QList<QByteArray> texts = fields(input);
    texts << input;
    for (const QByteArray &field : texts) {
        const std::string text = toStd(field);
        if (event_tracking::IsValidName(text) != referenceName(text))
            return failure("name rule disagrees", text);
        const bool valid = referenceUtf8(text);
        if (event_tracking::IsValidUtf8Text(text) != valid)
            return failure("text rule disagrees", QByteArray(field).toHex().toStdString());
        event_tracking::PropertySet set;
        const bool stored = set.SetString("p", text);
        if (stored != (valid && text.size() <= event_tracking::kMaxStringBytes) || set.Contains("p") != stored)
            return failure("string property stored against the rules", QByteArray(field).toHex().toStdString());
    }
    return {};
}

}  // namespace fuzzoracle
