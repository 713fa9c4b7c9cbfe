#pragma once

#include <QString>

// The folder a download archive is unpacked into, beside the archive in Downloads (or in the
// elevated copy's private folder). Downloads belongs to the user: a folder, a file or a link of
// the user may already carry the name the archive suggests. So an unpack goes only into a folder
// that the run creates new, and the run removes only what lies in that folder.
//
// Each such folder holds a marker file of its own from its creation until the run is done with
// it. A folder with the marker that is still there when a later run starts is what a killed or
// crashed run left: its content is never used, the later run removes it and unpacks again.
namespace unpackfolder {

// The marker's file name inside an unpack folder.
extern const char *const kMarkerName;

// Creates a new, empty unpack folder (holding only its marker) at `preferred`, or, when that name
// is taken by anything that is not a leftover of an interrupted run, at "preferred (2)",
// "preferred (3)" ... beside it; the reason for another name is logged. A leftover of ours at a
// name is removed first and the name used again. Never creates through a link. Returns the
// folder, or empty text with the reason in *reason when no folder could be made.
[[nodiscard]] QString create(const QString &preferred, QString *reason = nullptr);

// True when folder is a real folder (no link) that holds the marker as a plain file: an unpack
// folder of this installer still in use, or left by a run that did not end.
[[nodiscard]] bool isOurs(const QString &folder);

// Removes an unpack folder with everything in it; links inside are removed, never followed. The
// marker goes last, so a folder that cannot be removed whole is still recognised as ours later.
// Does nothing (false) unless isOurs(folder).
bool remove(const QString &folder);

// The end of a completed unpack, once the run has removed what it took from the folder: the
// marker goes and then the folder, if that left it empty. Anything else the download archive
// brought stays, as a plain folder of the user's.
void release(const QString &folder);

}  // namespace unpackfolder
