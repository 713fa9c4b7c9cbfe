#pragma once

#include <QString>

// The smaller steps after the main extraction that need no 7-Zip: the shell thumbnail provider,
// registered when its version changed, and the loose files of a download's unpack folder.
// (The Python runtime is unpacked by the run's own 7-Zip job, from pythonArchive.)
namespace auxiliary {

// The Python runtime archive of an installed tree, and the folder it is unpacked into.
[[nodiscard]] QString pythonFolder(const QString &targetPath);
[[nodiscard]] QString pythonArchive(const QString &targetPath);

// The installed provider's version in `version`; true when it is not the registered one.
[[nodiscard]] bool thumbnailProviderChanged(const QString &targetPath, QString &version);
// Loads the provider library and registers it (on the GUI thread, where the shell expects it).
// False when a run with administrator rights refuses to load it, because other accounts can
// change the file or a folder above it; a library that fails to load is logged only.
bool registerThumbnailProvider(const QString &targetPath, const QString &version);

// The files (not the folders) directly in an unpack folder's package folder.
void removeUnpackedFiles(const QString &unpackPath);

}  // namespace auxiliary
