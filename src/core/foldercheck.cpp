#include "core/foldercheck.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <glog/logging.h>

#include "core/folders.h"
#include "core/installfolder.h"
#include "platform/platform.h"
#include "core/foldertext.h"

namespace foldercheck {

Verdict check(QString &folder, bool isInstall, bool allUsers)
{
    if (installfolder::isDriveRoot(folder))
        return Verdict::DriveRoot;
    folder = foldertext::normalised(folder);

    // Forbidden characters, in the order they are looked for; a colon only as the drive colon.
    const QChar forbidden = foldertext::forbiddenCharacter(folder);
    if (!forbidden.isNull())
        qDebug() << "str: " << forbidden;
    if (foldertext::hasUnsupportedCharacters(folder))
        return Verdict::UnsupportedCharacters;

    const QString drive = folder.left(3);
    LOG(INFO) << "path to confirm : " << folder.toStdString() << " path drive: " << drive.toStdString();
    const QString root = folders::driveOf(folder);
    if (root.isEmpty()) {
        LOG(INFO) << "disk contain drive : " << (folders::driveRoots().contains(drive, Qt::CaseInsensitive) ? 1 : 0);
        return Verdict::NoDrive;
    }

    if (QFileInfo::exists(folder) && !QFileInfo(folder).isDir())
        return Verdict::NotAFolder;
    // Asked before the probe below creates anything: a folder made by this account would be one
    // that this account (no administrator) can change. The folder and its parents first, then
    // what it holds: a folder of someone's own files is named as such before its files are.
    const bool administratorRun = allUsers || platform::instance().hasAdministratorRights();
    QString changeable = isInstall ? installfolder::changeableByOthers(folder, false) : QString();
    if (administratorRun && !changeable.isEmpty()) {
        LOG(INFO) << "install folder refused for a run with administrator rights: " << changeable.toStdString();
        return Verdict::OthersCanChange;
    }
    if (isInstall && installfolder::holdsOtherFiles(folder)) {
        LOG(INFO) << "the install folder holds files but no installation: " << folder.toStdString();
        return Verdict::HoldsOtherFiles;
    }
    if (isInstall && changeable.isEmpty())
        changeable = installfolder::changeableByOthers(folder, true);
    if (administratorRun && !changeable.isEmpty()) {
        LOG(INFO) << "install folder refused for a run with administrator rights: " << changeable.toStdString();
        return Verdict::OthersCanChange;
    }

    // The folder is created for the test and removed afterwards. This happens only once the
    // characters and the drive are known to be sound, so that a refused text never leaves a
    // folder behind (on Linux such texts would otherwise name real, creatable folders).
    bool created = false;
    if (!QFileInfo::exists(folder)) {
        qDebug() << "need mk path";
        QDir().mkpath(folder);
        created = true;
    }

    Verdict verdict = Verdict::Usable;
    const qint64 free = folders::diskFreeBytes(root);
    if (free < (isInstall ? kInstallMinFree : kWorkspaceMinFree))
        verdict = Verdict::NotEnoughSpace;
    else if (!folders::canWrite(folder))
        verdict = Verdict::NotWritable;
    // An install folder this account cannot write is installed by an elevated copy.
    if (verdict == Verdict::NotWritable && isInstall && !changeable.isEmpty()) {
        LOG(INFO) << "install folder refused for the elevated copy: " << changeable.toStdString();
        verdict = Verdict::OthersCanChange;
    }
    else if (folder.size() > kMaxPathLength)
        verdict = Verdict::TooLong;

    if (created)
        QDir().rmdir(folder);  // only the last folder, only when empty; new parents stay
    return verdict;
}

QString message(Verdict verdict, bool isInstall, const QString &folder)
{
    const QString shown = QDir::toNativeSeparators(folder);
    const auto text = [](const char *source) { return QCoreApplication::translate("MainWindow", source); };
    switch (verdict) {
    case Verdict::Usable:
        return {};
    case Verdict::UnsupportedCharacters:
        return text(QT_TRANSLATE_NOOP("MainWindow", "Unsupported characters."));
    case Verdict::NoDrive:
        return text(QT_TRANSLATE_NOOP("MainWindow", "The file path does not exist."));
    case Verdict::NotEnoughSpace:
        return text(QT_TRANSLATE_NOOP("MainWindow", "Not enough space on the disk."));
    case Verdict::NotWritable:
        return isInstall ? QString() : text(QT_TRANSLATE_NOOP("MainWindow", "Insufficient permissions."));
    case Verdict::TooLong:
        return text(QT_TRANSLATE_NOOP("MainWindow", "The file path is too long."));
    case Verdict::NotAFolder:
        return text(QT_TRANSLATE_NOOP("MainWindow", "%1 is a file, not a folder.")).arg(shown);
    case Verdict::DriveRoot:
        return text(QT_TRANSLATE_NOOP("MainWindow", "Choose a folder, not the root of a drive."));
    case Verdict::HoldsOtherFiles:
        return text(QT_TRANSLATE_NOOP("MainWindow", "%1 holds other files. Choose an empty folder, or the folder "
                                                    "of an installed Mirova Render.")).arg(shown);
    case Verdict::OthersCanChange:
        return text(QT_TRANSLATE_NOOP("MainWindow", "Other accounts can change %1. Choose a folder in Program Files, "
                                                    "or install for the current user.")).arg(shown);
    }
    return {};
}

}  // namespace foldercheck
