#include "core/foldercheck.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <glog/logging.h>

#include "core/folders.h"
#include "core/foldertext.h"

namespace foldercheck {

Verdict check(QString &folder, bool isInstall)
{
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
    else if (folder.size() > kMaxPathLength)
        verdict = Verdict::TooLong;

    if (created)
        QDir().rmdir(folder);  // only the last folder, only when empty; new parents stay
    return verdict;
}

QString message(Verdict verdict, bool isInstall)
{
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
    }
    return {};
}

}  // namespace foldercheck
