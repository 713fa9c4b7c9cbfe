#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

// Qt-side access to the registry through the platform layer (platform::instance()).
// Key paths look like "\\HKEY_CURRENT_USER\\SOFTWARE\\Classes\\.mra" (the leading backslash is
// optional); the value name "." is the key's default value.
// Every call is silent on failure: reads give an invalid QVariant, writes give false.
namespace registry {

// The value as QString (text) or qlonglong (integer); invalid when the value does not exist.
[[nodiscard]] QVariant value(const QString &keyPath, const QString &valueName);

bool setText(const QString &keyPath, const QString &valueName, const QString &text);
bool setInteger(const QString &keyPath, const QString &valueName, qint64 number);
bool remove(const QString &keyPath, const QString &valueName);

// Names of the direct subkeys of keyPath.
[[nodiscard]] QStringList subkeys(const QString &keyPath);

}  // namespace registry
