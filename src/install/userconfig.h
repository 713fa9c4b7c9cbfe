#pragma once

#include <QString>

namespace userconfig {

// Whether a dotted version is older than another: field by field as numbers ("2.10.0" is newer
// than "2.5.0"), a missing field counting as older ("2.5" before "2.5.0"). Fields that are not
// plain numbers, and an empty version, are compared as text from there on.
[[nodiscard]] bool olderThan(const QString &version, const QString &threshold);

}  // namespace userconfig
