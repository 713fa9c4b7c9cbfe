#include "install/inisettings.h"

#include <QStringList>

IniSettings::IniSettings(const QString &filePath)
    : mSettings(filePath, QSettings::IniFormat)
{
    // QSettings reads the file on construction; a parse failure shows here.
    mParseFailed = mSettings.status() == QSettings::FormatError;
}

QString IniSettings::normalizedKey(const QString &key)
{
    return key.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
}

QStringList IniSettings::existingKeys(const QString &key) const
{
    const QString wanted = normalizedKey(key);
    QStringList found;
    for (const QString &candidate : mSettings.allKeys()) {
        if (candidate.compare(wanted, Qt::CaseInsensitive) == 0)
            found.append(candidate);
    }
    return found;
}

QString IniSettings::preferredKey(const QString &key, const QStringList &spellings)
{
    // When a file holds several spellings of one key, the caller's own spelling wins.
    const QString wanted = normalizedKey(key);
    return spellings.contains(wanted) ? wanted : spellings.first();
}

QVariant IniSettings::value(const QString &key, const QVariant &defaultValue) const
{
    const QStringList keys = existingKeys(key);
    if (keys.isEmpty())
        return defaultValue;
    return mSettings.value(preferredKey(key, keys), defaultValue);
}

void IniSettings::setValue(const QString &key, const QVariant &value)
{
    if (mParseFailed)
        return;
    const QStringList keys = existingKeys(key);
    const QString target = keys.isEmpty() ? normalizedKey(key) : preferredKey(key, keys);
    for (const QString &other : keys) {
        if (other != target)
            mSettings.remove(other);
    }
    mSettings.setValue(target, value);
}

bool IniSettings::sync()
{
    if (mParseFailed)
        return false;
    mSettings.sync();
    return mSettings.status() == QSettings::NoError;
}
