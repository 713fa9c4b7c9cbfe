#pragma once

#include <QString>

// The user's own folders that an installation writes: the configuration folder below the
// application-data folder, and the workspace. Any program of the user can change them, also
// while a run with administrator rights (the elevated copy) writes there, so such a run writes
// nothing that it would reach through a link on the way: a link there could send its writes into
// a folder only administrators may change. A run without those rights writes with the user's own
// rights, where the user's links are the user's own business.
namespace userfolders {

// The application-data folder that holds the configuration folders, "/" form; empty when the
// system names none.
[[nodiscard]] QString applicationData();

// For a run with administrator rights: the first symbolic link, junction or other reparse point
// at or below `base` on the way to `path` (path itself included), as a full path; empty when
// there is none, and always empty for a run without those rights. Logs what it finds.
[[nodiscard]] QString linkOnTheWay(const QString &base, const QString &path);

// linkOnTheWay from the application-data folder (or from `path`'s own configuration folder when
// it lies elsewhere).
[[nodiscard]] QString linkInConfiguration(const QString &path);

// Removes `folder` with everything in it, never following a link: a link at `folder` itself is
// removed as a name, and what it points to keeps its content. True when nothing is left.
bool removeTree(const QString &folder);

}  // namespace userfolders
