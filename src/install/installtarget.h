#pragma once

#include <QString>

#include "core/installfolder.h"

// Where and for whom one installation goes, as the run decided before it began: the install
// folder, the workspace, the per-user configuration folder (empty while not known, or when the
// system names no application-data folder), the scope and whether it is a first installation.
// Steps that run off the GUI thread get a copy of it.
struct InstallTarget {
    QString targetPath;
    QString workSpacePath;
    QString configPath;
    bool currentUserOnly = true;
    bool freshInstall = false;
};

namespace installtarget {

constexpr const char *kIncompleteMarker = installfolder::kIncompleteMarker;

// The configuration folder's name for an install folder: the MD5 of its path (drive letter in
// upper case) as 32 lower-case hexadecimal characters.
[[nodiscard]] QString configFolderName(const QString &path);

}  // namespace installtarget
