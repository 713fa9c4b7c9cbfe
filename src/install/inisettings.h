#pragma once

#include <QByteArray>
#include <QPair>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <memory>

// An INI file read through QSettings (INI format), with keys matched without regard
// to letter case: the installed application reads its INI files on Windows, where "libPath/Dir"
// and "libPath/dir" are one key, while Qt's INI handling elsewhere tells them apart. A write goes
// to the spelling already in the file (a new key keeps the caller's spelling); should a file hold
// several spellings of one key, the caller's own spelling is used and the others are dropped on
// write, so that exactly one remains.
//
// A write changes only the values it sets: every other line of the file stays as it was, byte
// for byte (comments with "#" or ";", blank lines, lines without "=", other sections, the order of
// keys, the line endings), a key that is missing goes after the last key of its section, and a
// section that is missing is appended. QSettings cannot keep such lines, so the file is edited
// line by line here; QSettings still reads the values, and writes the text of each new value,
// so that what is written reads back as QSettings reads it.
//
// A file keeps its encoding: one whose bytes are valid UTF-8 with non-ASCII characters in them
// (as the application and other programs write user names and paths) gets new values as UTF-8;
// any other file gets them as QSettings writes them by default, with \x escapes for non-ASCII
// characters.
//
// Lines that QSettings cannot parse ("#" comments, lines without "=", a section header without
// "]") never stop a write; they are logged and kept. A file that is not text at all (it holds a
// NUL byte: binary content, or UTF-16 text, which QSettings cannot read) is never written.
class IniSettings
{
public:
    explicit IniSettings(const QString &filePath);

    // Keys are "group/key"; leading and repeated "/" are ignored, as QSettings does.
    QVariant value(const QString &key, const QVariant &defaultValue = QVariant()) const;
    QString text(const QString &key) const { return value(key).toString(); }
    bool contains(const QString &key) const;
    void setValue(const QString &key, const QVariant &value);

    // Writes the changes made since the last sync that succeeded (only sync writes: an object
    // destroyed without it leaves the file alone). False when the file is not text or could not be
    // read or written whole (a full volume, a folder that cannot be written): the file is then
    // exactly as it was, and the changes stay for a later sync.
    bool sync();

private:
    static QStringList spellingsIn(const QSettings &settings, const QString &key);
    QStringList existingKeys(const QString &key) const;
    void openSettings();
    const QVariant *queuedValue(const QString &key) const;
    QVector<QPair<QString, QVariant>> changesFor(const QStringList &keysInFile) const;
    bool edited(const QByteArray &content, QByteArray *result) const;
    bool commit(const QString &finalPath, const QByteArray &content, bool existed) const;

    QString mFilePath;
    bool mUtf8 = false;
    bool mNotText = false;
    // Changes made since the last sync, in their order. The QSettings that reads the file never
    // gets them: it would write them on its own when destroyed.
    QVector<QPair<QString, QVariant>> mQueued;
    std::unique_ptr<QSettings> mSettings;
};
