#include "core/folders.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTextStream>

#include <glog/logging.h>

#include "core/foldertext.h"
#include "platform/platform.h"

namespace folders {

namespace {

// Free bytes of a drive root; a failed query counts as a full disk.
qint64 freeBytesOfRoot(const QString &root)
{
    const std::int64_t free = platform::instance().freeBytes(root.toStdString());
    return free < 0 ? 0 : free;
}

}  // namespace

QStringList driveRoots()
{
    QStringList roots;
    for (const std::string &root : platform::instance().driveRoots())
        roots.append(QString::fromStdString(root));
    return roots;
}

QString driveOf(const QString &path)
{
    return foldertext::driveRootOf(path, driveRoots());
}

bool canWrite(const QString &folder)
{
    QString probeFolder = folder;
    while (!QFileInfo::exists(probeFolder) && probeFolder.contains(QLatin1Char('/')))
        probeFolder = probeFolder.left(probeFolder.lastIndexOf(QLatin1Char('/')));
    if (probeFolder.isEmpty() && folder.startsWith(QLatin1Char('/')))
        probeFolder = QStringLiteral("/");
    if (!QFileInfo::exists(probeFolder))
        return false;

    // The probe is created new-only, so a file that already carries the probe's name is never
    // truncated or removed; another free name is tried instead.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString name = attempt == 0 ? QStringLiteral("/happytreefriends.txt")
                                          : QStringLiteral("/happytreefriends_%1.txt").arg(attempt);
        QFile probe(probeFolder + name);
        if (probe.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            {
                QTextStream out(&probe);
                out << "test permi" << "\n";
            }
            probe.close();
            probe.remove();
            return true;
        }
        if (!probe.exists())
            return false;  // the name was free, so the folder refused the file
    }
    return false;
}

qint64 diskFreeBytes(const QString &path)
{
    QString root = driveOf(QString(path).replace(QLatin1Char('\\'), QLatin1Char('/')));
    if (root.isEmpty())
        root = path;
    return freeBytesOfRoot(root);
}

QString maxFreeDrive()
{
    static QString remembered;
    if (!remembered.isEmpty())
        return remembered;

    platform::Platform &system = platform::instance();
    QMap<qint64, QString> drivesByFree;
    qint64 largest = 0;
    for (const QString &root : driveRoots()) {
        // Only fixed drives count: no removable, network or optical drive becomes the default.
        if (root.isEmpty() || system.driveType(root.toStdString()) != platform::DriveType::Fixed)
            continue;
        // The root is its own drive: asked directly, without listing the drives again, so that
        // every root of one volume reports the figure read first during this walk.
        const qint64 free = freeBytesOfRoot(root);
        drivesByFree.insert(free, root);
        if (free > largest)
            largest = free;
    }
    remembered = drivesByFree.value(largest);
    qDebug() << "max disk : " << remembered;
    LOG(INFO) << "max disk : " << remembered.toStdString();
    return remembered;
}

QString tempFolder()
{
    static QString remembered;
    if (remembered.isEmpty()) {
        remembered = QString::fromStdString(platform::instance().tempFolder()).replace(QLatin1Char('\\'), QLatin1Char('/'));
        if (!remembered.isEmpty() && !remembered.endsWith(QLatin1Char('/')))
            remembered += QLatin1Char('/');
    }
    return remembered;
}

}  // namespace folders
