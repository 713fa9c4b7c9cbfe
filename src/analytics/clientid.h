#pragma once

#include <QString>

// The anonymous client id shared with the installed launcher: kept in "cid.dat" in the
// launcher's per-user folder and in the product's registry key.
namespace client_identity {

extern const char *const kRegistryKey;  // "HKEY_CURRENT_USER\\Software\\Mirova Render\\Render"

// The launcher's folder: the installer's application-configuration folder with every occurrence
// of the installer's executable base name replaced by "mirova_launcher"; unchanged when the base
// name does not occur (or is empty).
QString launcherFolder(const QString &appConfigLocation, const QString &exeBaseName);
// launcherFolder for this process.
QString processLauncherFolder();

struct Outcome {
    QString id;            // empty when the id file exists but cannot be read
    bool created = false;  // this call created a new id (registry "Zuerst" = 1)
};

// Finds or creates the id in folder + "/cid.dat" and the registry, without any cache:
// - a readable file with a non-empty id wins and is copied into "CID" ("Zuerst" = 0);
// - a file that exists but cannot be opened gives an empty id and leaves the registry alone;
// - an absent file, or one holding no id (empty, or a zero byte first), falls back to "CID"
//   ("Zuerst" = 0), else a new id is created ("Zuerst" = 1); the id is then written to the file.
Outcome settle(const QString &folder);

// The registry value "CID" as text; empty when absent.
QString registryClientId();

}  // namespace client_identity
