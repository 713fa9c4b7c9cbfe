#pragma once

#include <QString>

// What an install folder holds, and whether a run with administrator rights may install there.
// The window, the unattended run and the run itself ask the same questions, so that a folder the
// window accepts is one the run accepts. Paths use "/" separators.
namespace installfolder {

// A file in the install folder from the start of a first installation's extraction to the end
// of its registration: the tree of a run that was killed in between is no installation yet.
constexpr const char *kIncompleteMarker = "/.install-incomplete";

// The marker of an unfinished first installation is there, as a plain file of the run's own: a
// link or a folder of that name is no marker.
[[nodiscard]] bool incompleteMarkerPresent(const QString &folder);

// The folder holds an installation of ours (finished or not): its launcher, or the marker.
[[nodiscard]] bool holdsInstallation(const QString &folder);

// The folder exists and holds files, but no installation of ours: a folder of the user's or of
// another program, which an installation would overwrite and whose files it would move away.
[[nodiscard]] bool holdsOtherFiles(const QString &folder);

// For a run with administrator rights: why other accounts can change the folder (or, with
// wholeTree, anything in it), so that what the run writes there could be replaced before it is
// loaded or started; empty when only administrators can.
[[nodiscard]] QString changeableByOthers(const QString &folder, bool wholeTree);

// The folder text names the root of a drive ("/", "C:/"): no install or workspace folder.
[[nodiscard]] bool isDriveRoot(const QString &folder);

}  // namespace installfolder
