#pragma once

#include <QString>

// The check of a chosen install or workspace folder, as the window applies it to a typed or
// picked folder and an unattended installation applies it to the folders of its command line:
// the characters, the drive, the free space, the write probe and the length, in that order.
namespace foldercheck {

// The minimum free space of the drive that holds the folder.
constexpr qint64 kInstallMinFree = 1073741824;  // 1 GiB
constexpr qint64 kWorkspaceMinFree = 5242880;   // 5 MiB
// The longest folder text the installer takes.
constexpr int kMaxPathLength = 255;

enum class Verdict {
    Usable,
    UnsupportedCharacters,  // a forbidden character, or a colon elsewhere than after the drive
    NoDrive,                // the folder lies on no present drive
    NotEnoughSpace,         // less than the minimum above on its drive
    NotWritable,            // the write probe fails (for the install folder: administrator rights needed)
    TooLong,                // longer than kMaxPathLength
    NotAFolder,             // a file (or something else that is no folder) has the folder's name
    DriveRoot,              // the root of a drive itself
    HoldsOtherFiles,        // an install folder with files in it but no installation of ours
    OthersCanChange,        // an install folder for a run with administrator rights that other
                            // accounts can change (or whose parents they can)
};

// Normalises `folder` in place (foldertext::normalised) and checks it. A folder that does not
// exist yet is created for the write probe once the characters and the drive are known to be
// sound, and removed again afterwards (only its last name, only when empty). Logs the folder and
// its drive. An install folder is checked for the run that will install into it: one with
// administrator rights (`allUsers`, this process has them, or the folder is one this account
// cannot write, so that an elevated copy would install) accepts only a folder that no other
// account can change.
[[nodiscard]] Verdict check(QString &folder, bool isInstall, bool allUsers = false);

// The translated text the window shows under the field (context "MainWindow"); empty for Usable,
// and for NotWritable of an install folder, which is no refusal in the window. `folder` fills
// the texts that name it.
[[nodiscard]] QString message(Verdict verdict, bool isInstall, const QString &folder = QString());

}  // namespace foldercheck
