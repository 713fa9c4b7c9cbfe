#pragma once

#include <QString>

// Where things are: the package archive in a folder (beside the installer, or in the unpack folder
// of a download), the edition's folder name, the default install folders, an earlier installation
// and the version of an installed library.
namespace targetlayout {

// The package archive in `folder` (empty: the installer's own folder): the first file, by name
// ignoring case, whose name starts with "mirovapackage.7z"; empty when there is none. Logs the
// folder looked in and what was found.
[[nodiscard]] QString findPackage(const QString &folder);

// The install folder's last name for the build's edition ("Mirova Render", "Mirova Render Test").
[[nodiscard]] QString editionFolderName();

// The two default install folders: below the roaming application data (current user) and below
// the program files (all users), each ending in the edition's folder name, "/" separators.
struct DefaultFolders {
    QString currentUser;
    QString allUsers;
};
[[nodiscard]] DefaultFolders defaultFolders();

// An uninstall entry (current user or machine), or a complete installed tree in one of the
// default folders.
[[nodiscard]] bool previousInstallationFound(const DefaultFolders &folders);

// The file's version resource ("FileVersion" of its first language); empty on any failure.
[[nodiscard]] QString fileVersion(const QString &filePath);

}  // namespace targetlayout
