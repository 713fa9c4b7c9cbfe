#pragma once

#include <QString>
#include <QVariant>

#include "core/failure.h"
#include "install/installtarget.h"

// System registration once the tree is in place. Each function works only on what it is given,
// so that the run can call it off the GUI thread with a copy of its target.
namespace registration {

// The new version in the configuration folder, the configuration pointer in the installed tree,
// the user settings, file types, App Paths, shortcuts and, last, the uninstall entry. The first
// failure, if any: ConfigurationFailed when a copy or a settings write into the configuration
// failed, RegistrationFailed (naming the value or link) when a registry value or a shortcut could
// not be written. Either way the other file types and links are still written, the uninstall
// entry is not; the incomplete marker goes only when everything was written.
[[nodiscard]] failure::Failure registerInstallation(const InstallTarget &target);

// An all-users installation's uninstall icon in every user profile of the machine, as far as
// each profile can take it (one whose user is not signed in has no hive to write).
void registerUserProfiles(const QString &targetPath);

// Writes (or, with write false, removes) one registry value; integers as numbers. False when the
// registry refused it.
[[nodiscard]] bool setRegistryValue(const QString &keyPath, const QString &valueName, const QVariant &value,
                                    bool write);

// The default content of the workspace, never replacing a file the user has there.
void copyDefaultContent(const InstallTarget &target);

// The web extensions of the tree moved below the configuration folder. False when a file could
// not be moved whole; it then stays where it was.
[[nodiscard]] bool moveWebExtensions(const QString &targetPath, const QString &configPath);

}  // namespace registration
