#pragma once

#include <QString>

// The folder a download archive is unpacked into, beside the archive in Downloads (or in the
// elevated copy's private folder). Downloads belongs to the user: a folder, a file or a link of
// the user may already carry the name the archive suggests. So an unpack goes only into a folder
// that the run creates new, and the run removes only what lies in that folder.
//
// Each such folder holds a marker file of its own from its creation until the run is done with
// it, named ".mirova-unpack-<token>" with a random token the run draws for the folder and keeps
// in memory, and whose text names the installer and the token. The archive is unpacked into the
// same folder, so it may carry files of any name, a ".mirova-unpack" of its own too: it cannot
// replace the run's marker without knowing the token, and the run recognises and removes its
// own folder whatever the archive brought.
//
// A later run finds such a folder when a run was killed or crashed. It removes it only while the
// folder still looks exactly as a killed run leaves it: one marker, its text unchanged, and
// nothing in the folder changed later than the run's last work in it (the run refreshes the
// marker's time while 7-Zip writes; see refresh). A leftover that the user went on using (files
// added, changed, moved in or removed, the marker edited) is the user's: it is left as it is and
// the later run unpacks beside it.
namespace unpackfolder {

// The start of a marker's file name inside an unpack folder; the token follows.
extern const char *const kMarkerPrefix;

// Creates a new, empty unpack folder (holding only its marker) at `preferred`, or, when that name
// is taken by anything that is not a leftover of an interrupted run, at "preferred (2)",
// "preferred (3)" ... beside it; the reason for another name is logged. A leftover as a killed
// run leaves it (isLeftover) is removed first and its name used again. Never creates through a
// link. Returns the folder, or empty text with the reason in *reason when no folder could be made.
[[nodiscard]] QString create(const QString &preferred, QString *reason = nullptr);

// True when folder is a real folder (no link) that this process created with create and that
// still holds this process's marker for it as a plain file, with its text.
[[nodiscard]] bool isOurs(const QString &folder);

// True when folder is an unpack folder of another run (not of this process) that still looks
// exactly as a killed run leaves it: a real folder holding exactly one marker, a plain file with
// the text a run writes for its token, and no entry in the folder (nor the folder itself) changed
// later than kSettleSeconds after the marker's time.
[[nodiscard]] bool isLeftover(const QString &folder);

// The run is at work in its folder: the marker's time becomes now. Called as 7-Zip reports
// progress and when it ends, so that what a killed 7-Zip wrote last is never much newer than the
// marker. Does nothing unless isOurs(folder).
void refresh(const QString &folder);

// How much later than the marker's time the newest entry of a leftover may have changed: what a
// killed 7-Zip wrote after the run's last refresh.
constexpr int kSettleSeconds = 30;

// Removes an unpack folder of this process with everything in it, whatever the archive put
// there; links inside are removed, never followed. The marker goes last, so a folder that cannot
// be removed whole is still recognised as this run's. Does nothing (false) unless isOurs(folder).
bool remove(const QString &folder);

// The end of a completed unpack, once the run has removed what it took from the folder: the
// marker goes and then the folder, if that left it empty. Anything else the download archive
// brought stays, as a plain folder of the user's. Does nothing unless isOurs(folder).
void release(const QString &folder);

}  // namespace unpackfolder
