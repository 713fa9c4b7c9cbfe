#pragma once

#include <QSettings>
#include <QString>
#include <QVariant>

// An INI file read and written through QSettings (INI format), with keys matched without regard
// to letter case: the installed application reads its INI files on Windows, where "libPath/Dir"
// and "libPath/dir" are one key, while Qt's INI handling elsewhere tells them apart. A write goes
// to the spelling already in the file (a new key keeps the caller's spelling); should a file hold
// several spellings of one key, the caller's own spelling is used and the others are dropped on
// write, so that exactly one remains.
//
// A file that QSettings cannot parse is never written back: rewriting it would drop the parts
// QSettings could not read.
class IniSettings
{
public:
    explicit IniSettings(const QString &filePath);

    // Keys are "group/key"; leading and repeated "/" are ignored, as QSettings does.
    QVariant value(const QString &key, const QVariant &defaultValue = QVariant()) const;
    QString text(const QString &key) const { return value(key).toString(); }
    bool contains(const QString &key) const { return !existingKeys(key).isEmpty(); }
    void setValue(const QString &key, const QVariant &value);

    // Writes pending changes; false when the file could not be parsed or written.
    bool sync();

private:
    static QString normalizedKey(const QString &key);
    QStringList existingKeys(const QString &key) const;
    static QString preferredKey(const QString &key, const QStringList &spellings);

    QSettings mSettings;
    bool mParseFailed = false;
};
