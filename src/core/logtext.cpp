#include "core/logtext.h"

namespace logtext {

namespace {

bool isControl(char16_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// Characters that are no control characters but still break a line or turn its reading order in
// a viewer: LINE SEPARATOR, PARAGRAPH SEPARATOR, the embeddings and overrides, the isolates.
bool isLayoutControl(char16_t c)
{
    return c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

QString hex(char16_t c, int digits)
{
    return QStringLiteral("%1").arg(uint(c), digits, 16, QLatin1Char('0'));
}

// The first `count` characters of `text` with the escapes of outside().
QString escaped(const QString &text, int count)
{
    QString result;
    result.reserve(count + 16);
    for (int i = 0; i < count; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c == u'\r')
            result += QLatin1String("\\r");
        else if (c == u'\n')
            result += QLatin1String("\\n");
        else if (c == u'\t')
            result += QLatin1String("\\t");
        else if (isControl(c))
            result += QLatin1String("\\x") + hex(c, 2);
        else if (isLayoutControl(c))
            result += QLatin1String("\\u") + hex(c, 4);
        else
            result += text.at(i);
    }
    return result;
}

}  // namespace

std::string outside(const QString &text, int maxChars)
{
    int kept = qMin(text.size(), qMax(maxChars, 0));
    if (kept > 0 && kept < text.size() && text.at(kept - 1).isHighSurrogate())
        --kept;  // a pair stays whole or goes whole

    QString result = escaped(text, kept);
    if (kept < text.size())
        result += QStringLiteral("...(%1 more characters)").arg(text.size() - kept);
    return result.toStdString();
}

std::string outside(const std::string &utf8, int maxChars)
{
    return outside(QString::fromStdString(utf8), maxChars);
}

QString consoleLine(const QString &line)
{
    return escaped(line, line.size());
}

bool hasControlCharacters(const QString &text)
{
    for (const QChar c : text) {
        if (isControl(c.unicode()) || isLayoutControl(c.unicode()))
            return true;
    }
    return false;
}

}  // namespace logtext
