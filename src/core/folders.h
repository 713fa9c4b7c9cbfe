#pragma once

#include <QString>
#include <QStringList>

// Folder services of the install run and the folder checks: the write probe, free space, the
// drives and the temporary folder. Every path uses "/" separators.
namespace folders {

// True when a file can be created in folder, or, for a folder that does not exist yet, in its
// nearest existing parent. The probe file is created new-only and removed again, so no file
// that already exists is ever touched.
[[nodiscard]] bool canWrite(const QString &folder);

// Free bytes of the drive that holds path (or of path itself when it lies on no listed drive);
// a failed query counts as a full disk.
[[nodiscard]] qint64 diskFreeBytes(const QString &path);

// The fixed drive with the most free space, its root with a trailing "/"; settled once per
// process. Empty when there is no fixed drive.
[[nodiscard]] QString maxFreeDrive();

// The system's temporary folder with a trailing "/"; settled once per process.
[[nodiscard]] QString tempFolder();

// The roots of the present drives, as the platform layer lists them.
[[nodiscard]] QStringList driveRoots();

// The drive root that holds a folder, or an empty text when it lies on no present drive.
[[nodiscard]] QString driveOf(const QString &path);

}  // namespace folders
