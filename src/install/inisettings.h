#pragma once

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QVariant>

#include <memory>

// An INI file read and written through QSettings (INI format), with keys matched without regard
// to letter case: the installed application reads its INI files on Windows, where "libPath/Dir"
// and "libPath/dir" are one key, while Qt's INI handling elsewhere tells them apart. A write goes
// to the spelling already in the file (a new key keeps the caller's spelling); should a file hold
// several spellings of one key, the caller's own spelling is used and the others are dropped on
// write, so that exactly one remains.
//
// A file keeps its encoding: one whose bytes are valid UTF-8 with non-ASCII characters in them
// (as the application and other programs write user names and paths) is read and written as
// UTF-8; any other file is handled as QSettings does by default, which writes non-ASCII
// characters as \x escapes.
//
// Lines that QSettings cannot parse ("#" comments, lines without "=", a section header without
// "]") do not stop a write; they are logged and, like ";" comments, are left out when the file is
// written. A file that is not text at all (it holds a NUL byte: binary content, or UTF-16 text,
// which QSettings cannot read) is never written.
class IniSettings
{
public:
    explicit IniSettings(const QString &filePath);

    // Keys are "group/key"; leading and repeated "/" are ignored, as QSettings does.
    QVariant value(const QString &key, const QVariant &defaultValue = QVariant()) const;
    QString text(const QString &key) const { return value(key).toString(); }
    bool contains(const QString &key) const { return !existingKeys(key).isEmpty(); }
    void setValue(const QString &key, const QVariant &value);

    // Writes pending changes; false when the file is not text or could not be written.
    bool sync();

private:
    static QString normalizedKey(const QString &key);
    QStringList existingKeys(const QString &key) const;
    static QString preferredKey(const QString &key, const QStringList &spellings);
    void openSettings();
    bool unparsedFileWasWritten() const;

    QString mFilePath;
    bool mUtf8 = false;
    bool mNotText = false;
    bool mPendingChanges = false;
    // The file as it was read, kept while it holds lines that QSettings could not parse.
    QByteArray mUnparsedContent;
    std::unique_ptr<QSettings> mSettings;
};
