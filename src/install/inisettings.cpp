#include "install/inisettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextCodec>

#include <algorithm>

#include <glog/logging.h>

#include "platform/exclusivefile.h"

namespace {

QByteArray readAll(const QString &filePath, bool *readable = nullptr)
{
    QFile file(filePath);
    const bool opened = file.open(QIODevice::ReadOnly);
    if (readable)
        *readable = opened;
    return opened ? file.readAll() : QByteArray();
}

// Text files hold no NUL byte; binary content and UTF-16 text do, and QSettings can read
// neither, so writing such a file back would destroy it.
bool isText(const QByteArray &content)
{
    return !content.contains('\0');
}

// Bytes that another program wrote as UTF-8: valid UTF-8 with at least one non-ASCII character.
// A file of ASCII alone is left to QSettings' default, so that escapes it wrote stay escapes.
bool isUtf8WithNonAscii(const QByteArray &content)
{
    const bool ascii = std::all_of(content.cbegin(), content.cend(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii)
        return false;
    QTextCodec::ConverterState state;
    QTextCodec::codecForName("UTF-8")->toUnicode(content.constData(), content.size(), &state);
    return state.invalidChars == 0 && state.remainingChars == 0;
}

QString normalizedKey(const QString &key)
{
    return key.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
}

QString preferredKey(const QString &key, const QStringList &spellings)
{
    // When a file holds several spellings of one key, the caller's own spelling wins.
    const QString wanted = normalizedKey(key);
    return spellings.contains(wanted) ? wanted : spellings.first();
}

// ---- The file's lines, as QSettings' INI reader sees them ----

const QByteArray kUtf8Mark("\xef\xbb\xbf");

bool isLineBreak(char c)
{
    return c == '\n' || c == '\r';
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\f' || c == '\v' || isLineBreak(c);
}

// Where the physical line after the one holding pos starts.
int nextLineStart(const QByteArray &data, int pos)
{
    while (pos < data.size() && !isLineBreak(data[pos]))
        ++pos;
    if (pos + 1 < data.size() && data[pos] == '\r' && data[pos + 1] == '\n')
        return pos + 2;
    return std::min(pos + 1, int(data.size()));
}

// The line break the file uses: its first one.
QByteArray lineBreakOf(const QByteArray &data)
{
    for (int i = 0; i < data.size(); ++i) {
        if (isLineBreak(data[i]))
            return data.mid(i, data.mid(i, 2) == "\r\n" ? 2 : 1);
    }
    return {};
}

// A section or key name as Qt reads it: "\" separates groups, "%XX" and "%UXXXX" are characters
// given by their hexadecimal code; other bytes are Latin-1.
QString unescapedName(const QByteArray &text)
{
    QString name;
    for (int i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\') {
            name += QLatin1Char('/');
            continue;
        }
        if (c == '%' && i + 1 < text.size()) {
            const int digits = text[i + 1] == 'U' ? 4 : 2;
            const int first = i + 1 + (digits == 4 ? 1 : 0);
            bool ok = false;
            const ushort code = first + digits <= text.size() ? text.mid(first, digits).toUShort(&ok, 16) : 0;
            if (ok) {
                name += QChar(code);
                i = first + digits - 1;
                continue;
            }
        }
        name += QLatin1Char(c);
    }
    return name;
}

struct IniLine {
    enum class Kind { Section, Key, Unparsed };
    Kind kind = Kind::Unparsed;
    bool closed = true;  // a section header with its "]"
    int start = 0;       // where its physical line starts
    int begin = 0;       // its first character
    int valueBegin = 0;  // a key's value, spaces around it left out: [valueBegin, end)
    int end = 0;         // where QSettings ends it: a line break or a ";" outside quotes
    int next = 0;        // where the physical line after it starts
    QString name;        // a section: its name ("" for [General]); a key: "section/key", normalized
};

// Splits content into lines as QSettings' INI reader does: spaces, blank lines and ";" comments
// come between lines; a line ends at a line break or a ";" outside double quotes, where no
// backslash escapes the line break.
QVector<IniLine> iniLines(const QByteArray &data)
{
    QVector<IniLine> lines;
    QString section;
    const int size = data.size();
    const int first = data.startsWith(kUtf8Mark) ? kUtf8Mark.size() : 0;
    int pos = first;
    for (;;) {
        while (pos < size && isSpace(data[pos]))
            ++pos;
        if (pos == size)
            break;
        if (data[pos] == ';') {
            pos = nextLineStart(data, pos);
            continue;
        }
        IniLine line;
        line.begin = pos;
        int equals = -1;
        bool quoted = false;
        for (; pos < size; ++pos) {
            const char c = data[pos];
            if (c == '"') {
                quoted = !quoted;
            } else if (c == '\\') {
                if (pos + 1 < size)
                    ++pos;
                const QByteArray pair = data.mid(pos, 2);
                if (pair == "\r\n" || pair == "\n\r")
                    ++pos;
            } else if (!quoted && c == '=' && equals < 0) {
                equals = pos;
            } else if (!quoted && (isLineBreak(c) || c == ';')) {
                break;
            }
        }
        line.end = pos;
        line.start = line.begin;
        while (line.start > first && !isLineBreak(data[line.start - 1]))
            --line.start;
        line.next = nextLineStart(data, pos);

        if (data[line.begin] == '[') {
            const int close = data.indexOf(']', line.begin);
            line.closed = close >= 0 && close < line.end;
            const QByteArray name = data.mid(line.begin + 1, (line.closed ? close : line.end) - line.begin - 1).trimmed();
            if (name.compare("general", Qt::CaseInsensitive) == 0)
                section.clear();
            else if (name.compare("%general", Qt::CaseInsensitive) == 0)
                section = QString::fromLatin1(name.mid(1));
            else
                section = unescapedName(name);
            line.kind = IniLine::Kind::Section;
            line.name = section;
        } else if (equals >= 0) {
            const QString key = unescapedName(data.mid(line.begin, equals - line.begin).trimmed());
            line.kind = IniLine::Kind::Key;
            line.name = normalizedKey(section + QLatin1Char('/') + key);
            line.valueBegin = equals + 1;
            while (line.valueBegin < line.end && (data[line.valueBegin] == ' ' || data[line.valueBegin] == '\t'))
                ++line.valueBegin;
            while (line.end > line.valueBegin && (data[line.end - 1] == ' ' || data[line.end - 1] == '\t'))
                --line.end;
        }
        lines.append(line);
    }
    return lines;
}

bool hasUnparsedLines(const QVector<IniLine> &lines)
{
    return std::any_of(lines.cbegin(), lines.cend(), [](const IniLine &line) {
        return line.kind == IniLine::Kind::Unparsed || !line.closed;
    });
}

// ---- The lines the changes add or replace ----

// The values as QSettings writes them into a file of their own: each key and value escaped as
// QSettings reads it back, in the file's encoding. Empty when it could not be written.
QByteArray writtenByQSettings(const QVector<QPair<QString, QVariant>> &values, bool utf8)
{
    QTemporaryDir folder;
    if (!folder.isValid())
        return {};
    const QString path = folder.filePath(QStringLiteral("values.ini"));
    {
        QSettings settings(path, QSettings::IniFormat);
        if (utf8)
            settings.setIniCodec("UTF-8");
        for (const auto &[key, value] : values)
            settings.setValue(key, value);
        settings.sync();
        if (settings.status() != QSettings::NoError)
            return {};
    }
    return readAll(path);
}

// The index of the line after which a new key of section goes: the last key of the section's
// first occurrence (the one Windows reads), or its header when it has no key; -1 without one.
// The keys before the first header belong to the [General] section, as for QSettings.
int insertionLine(const QVector<IniLine> &lines, const QString &section)
{
    bool inSection = section.isEmpty();
    int found = -1;
    for (int i = 0; i < lines.size(); ++i) {
        if (lines[i].kind == IniLine::Kind::Section) {
            if (found >= 0)
                break;
            inSection = lines[i].name.compare(section, Qt::CaseInsensitive) == 0;
            if (inSection)
                found = i;
        } else if (inSection && lines[i].kind == IniLine::Kind::Key) {
            found = i;
        }
    }
    return found;
}

struct Edit {
    int from = 0;
    int to = 0;  // the bytes [from, to) of the file give way to text
    QByteArray text;
};

QByteArray withEdits(const QByteArray &content, QVector<Edit> edits)
{
    // An insertion before the replacement of the bytes that follow it.
    std::stable_sort(edits.begin(), edits.end(), [](const Edit &a, const Edit &b) {
        return a.from != b.from ? a.from < b.from : a.to < b.to;
    });
    QByteArray result;
    int copied = 0;
    for (const Edit &edit : edits) {
        if (edit.from > copied)
            result += content.mid(copied, edit.from - copied);
        result += edit.text;
        copied = std::max(copied, edit.to);
    }
    return result + content.mid(copied);
}

// A new section after a blank line, as QSettings separates sections.
void appendSection(QByteArray *content, const QByteArray &section, const QByteArray &lineBreak)
{
    if (!content->isEmpty() && *content != kUtf8Mark) {
        if (!isLineBreak(content->back()))
            *content += lineBreak;
        if (!content->endsWith(lineBreak + lineBreak))
            *content += lineBreak;
    }
    *content += section;
}

}  // namespace

IniSettings::IniSettings(const QString &filePath)
    : mFilePath(filePath)
{
    const QByteArray content = readAll(filePath);
    mNotText = !isText(content);
    mUtf8 = !mNotText && isUtf8WithNonAscii(content);
    if (mNotText)
        LOG(WARNING) << filePath.toStdString() << " is not a text file; its settings are not written";
    else if (hasUnparsedLines(iniLines(content)))
        LOG(INFO) << filePath.toStdString()
                  << " has lines that QSettings cannot parse; they are kept as they are when the file is written";
    openSettings();
}

void IniSettings::openSettings()
{
    mSettings = std::make_unique<QSettings>(mFilePath, QSettings::IniFormat);
    if (mUtf8)
        mSettings->setIniCodec("UTF-8");  // before the first read, as QSettings needs
}

QStringList IniSettings::spellingsIn(const QSettings &settings, const QString &key)
{
    const QString wanted = normalizedKey(key);
    QStringList found;
    for (const QString &candidate : settings.allKeys()) {
        if (candidate.compare(wanted, Qt::CaseInsensitive) == 0)
            found.append(candidate);
    }
    return found;
}

QStringList IniSettings::existingKeys(const QString &key) const
{
    return spellingsIn(*mSettings, key);
}

const QVariant *IniSettings::queuedValue(const QString &key) const
{
    const QString wanted = normalizedKey(key);
    for (auto change = mQueued.crbegin(); change != mQueued.crend(); ++change) {
        if (normalizedKey(change->first).compare(wanted, Qt::CaseInsensitive) == 0)
            return &change->second;
    }
    return nullptr;
}

QVariant IniSettings::value(const QString &key, const QVariant &defaultValue) const
{
    if (const QVariant *queued = queuedValue(key))
        return *queued;
    const QStringList keys = existingKeys(key);
    if (keys.isEmpty())
        return defaultValue;
    return mSettings->value(preferredKey(key, keys), defaultValue);
}

bool IniSettings::contains(const QString &key) const
{
    return queuedValue(key) || !existingKeys(key).isEmpty();
}

void IniSettings::setValue(const QString &key, const QVariant &value)
{
    if (mNotText)
        return;
    mQueued.append({key, value});
}

// Each queued change, to the spelling of its key already in the file (or to the one an earlier
// change chose), with its last value.
QVector<QPair<QString, QVariant>> IniSettings::changesFor(const QStringList &keysInFile) const
{
    QVector<QPair<QString, QVariant>> changes;
    for (const auto &[key, value] : mQueued) {
        const QString wanted = normalizedKey(key);
        auto earlier = std::find_if(changes.begin(), changes.end(), [&](const QPair<QString, QVariant> &change) {
            return change.first.compare(wanted, Qt::CaseInsensitive) == 0;
        });
        if (earlier != changes.end()) {
            earlier->second = value;
            continue;
        }
        QStringList spellings;
        for (const QString &inFile : keysInFile) {
            if (inFile.compare(wanted, Qt::CaseInsensitive) == 0 && !spellings.contains(inFile))
                spellings.append(inFile);
        }
        changes.append({spellings.isEmpty() ? wanted : preferredKey(wanted, spellings), value});
    }
    return changes;
}

// The file's content with the queued changes: the lines of a key that is there get the new value
// in place (lines of its other spellings go), a new key goes after the last key of its section,
// a new section at the end; every other byte stays as it was.
bool IniSettings::edited(const QByteArray &content, QByteArray *result) const
{
    const QVector<IniLine> lines = iniLines(content);
    QStringList keysInFile;
    for (const IniLine &line : lines) {
        if (line.kind == IniLine::Kind::Key)
            keysInFile.append(line.name);
    }
    const QByteArray written = writtenByQSettings(changesFor(keysInFile), mUtf8);
    const QVector<IniLine> writtenLines = iniLines(written);
    if (writtenLines.isEmpty()) {
        LOG(INFO) << mFilePath.toStdString() << " not written: QSettings could not write the new values";
        return false;
    }
    QByteArray lineBreak = lineBreakOf(content);
    if (lineBreak.isEmpty())
        lineBreak = lineBreakOf(written);  // a new file gets the system's, as from QSettings
    const auto textOf = [&written](int from, int to) { return written.mid(from, to - from); };

    QVector<Edit> edits;
    QVector<QPair<QString, QByteArray>> newSections;  // the section's name, then its lines
    QString section;
    QByteArray header;
    for (const IniLine &writtenLine : writtenLines) {
        if (writtenLine.kind == IniLine::Kind::Section) {
            section = writtenLine.name;
            header = textOf(writtenLine.begin, writtenLine.end);
            continue;
        }
        if (writtenLine.kind != IniLine::Kind::Key)
            continue;
        bool present = false;
        for (const IniLine &line : lines) {
            if (line.kind != IniLine::Kind::Key || line.name.compare(writtenLine.name, Qt::CaseInsensitive) != 0)
                continue;
            present = true;
            if (line.name == writtenLine.name)
                edits.append({line.valueBegin, line.end, textOf(writtenLine.valueBegin, writtenLine.end)});
            else
                edits.append({line.start, line.next, {}});
        }
        if (present)
            continue;
        const QByteArray text = textOf(writtenLine.begin, writtenLine.end);
        const int after = insertionLine(lines, section);
        if (after >= 0) {
            // After the line and its line break; a last line without one keeps going without.
            const int at = lines[after].next;
            const bool openLastLine = at == content.size() && !isLineBreak(content.back());
            edits.append({at, at, openLastLine ? lineBreak + text : text + lineBreak});
            continue;
        }
        auto added = std::find_if(newSections.begin(), newSections.end(),
                                  [&](const QPair<QString, QByteArray> &s) { return s.first == section; });
        if (added == newSections.end())
            added = newSections.insert(newSections.end(), {section, header + lineBreak});
        added->second += text + lineBreak;
    }

    *result = withEdits(content, edits);
    for (const auto &added : newSections)
        appendSection(result, added.second, lineBreak);
    return true;
}

bool IniSettings::sync()
{
    if (mNotText)
        return false;
    if (mQueued.isEmpty())
        return mSettings->status() != QSettings::AccessError;

    const QFileInfo info(mFilePath);
    const QString finalPath = info.isSymLink() ? info.symLinkTarget() : mFilePath;
    const bool existed = QFileInfo::exists(finalPath);
    bool readable = false;
    const QByteArray content = readAll(finalPath, &readable);
    if (existed && !readable) {
        LOG(INFO) << mFilePath.toStdString() << " not written: it cannot be read";
        return false;
    }
    QByteArray result;
    if (!isText(content) || !edited(content, &result) || !commit(finalPath, result, existed))
        return false;
    mQueued.clear();
    openSettings();
    return true;
}

// The whole content goes to a working copy beside the file, which replaces the file only once it
// is read back whole: a full volume, or a folder that cannot be written, leaves the file exactly
// as it was.
bool IniSettings::commit(const QString &finalPath, const QByteArray &content, bool existed) const
{
    const QString copyPath =
        finalPath + QStringLiteral(".new-") + QString::number(QRandomGenerator::global()->generate(), 16);
    bool written = existed || QDir().mkpath(QFileInfo(finalPath).path());  // as QSettings makes it
    {
        QFile copy(copyPath);
        written = written && copy.open(QIODevice::WriteOnly | QIODevice::NewOnly)
                  && copy.write(content) == content.size() && copy.flush();
        copy.close();
        written = written && copy.error() == QFileDevice::NoError;
    }
    if (written && existed)
        QFile::setPermissions(copyPath, QFile::permissions(finalPath));
    bool readable = false;
    written = written && readAll(copyPath, &readable) == content && readable;
    std::string reason;
    if (!written || !platform::replaceWith(copyPath.toStdString(), finalPath.toStdString(), &reason)) {
        LOG(INFO) << mFilePath.toStdString() << " not written completely, left as it was " << reason;
        QFile::remove(copyPath);
        return false;
    }
    return true;
}
