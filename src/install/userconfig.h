#pragma once

#include <QString>

namespace userconfig {

// The configuration folder of an install folder, made below the roaming application data
// ("MirovaConfig/<configFolderName>", with its "usr" folder), and the configuration files of an
// installation older than 2.5.0 copied into it (never over a file there). Empty, and nothing made,
// when the system names no application-data folder.
[[nodiscard]] QString storeConfigPath(const QString &targetPath);

// Whether a dotted version is older than another: field by field as numbers ("2.10.0" is newer
// than "2.5.0"), a missing field counting as older ("2.5" before "2.5.0"). Fields that are not
// plain numbers, and an empty version, are compared as text from there on.
[[nodiscard]] bool olderThan(const QString &version, const QString &threshold);

}  // namespace userconfig
