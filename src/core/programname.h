#pragma once

#include <QString>

namespace programname {

// The installer executable's base name: its file name less a trailing ".exe" (any letter case).
// On Linux the file has no extension, so nothing is cut.
[[nodiscard]] QString exeBaseName(const QString &applicationFilePath);

}  // namespace programname
