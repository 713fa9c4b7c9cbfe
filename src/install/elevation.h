#pragma once

#include <QString>

// The hand-off to an elevated copy of the installer.
namespace elevation {

// Administrator rights are needed for an all-users installation and for an install folder the
// user cannot write.
[[nodiscard]] bool needed(bool currentUserOnly, bool folderNeedsElevation);

// The one parameter text of the elevated start: four double-quoted fields separated by single
// blanks (install folder, workspace folder, fresh-install flag, current-user-only flag), which
// the system's command-line splitting turns into four arguments. For ordinary folders it is
// exactly "<install>" "<workspace>" "<0|1>" "<0|1>"; a double quote or a backslash before a
// quote inside a field is escaped with the splitting rules, so no folder name can end its field
// early and add arguments of its own.
[[nodiscard]] QString parameterText(const QString &installFolder, const QString &workspaceFolder,
                      bool freshInstall, bool currentUserOnly);

// One field in double quotes, escaped for the system's command-line splitting.
[[nodiscard]] QString quoted(const QString &field);

}  // namespace elevation
