#include "install/unpackfolder.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <glog/logging.h>

namespace unpackfolder {

const char *const kMarkerName = ".mirova-unpack";

namespace {

// Also what a user who finds the folder reads in the marker.
const QByteArray kMarkerText = QByteArrayLiteral(
    "Unpack folder of the Mirova Render installer, in use or left by an installation that did not end.\n"
    "The next installation removes this folder with everything in it.\n");

// "preferred (2)" ... "preferred (99)" are tried after preferred itself.
constexpr int kLastAlternative = 99;

QString markerOf(const QString &folder)
{
    return folder + QLatin1Char('/') + QLatin1String(kMarkerName);
}

// A symbolic link, or on Windows a junction (which Qt otherwise treats as a plain folder).
bool isLink(const QFileInfo &info)
{
    return info.isSymLink() || info.isJunction();
}

// What already lies at a name, for the log.
const char *describe(const QFileInfo &info)
{
    if (isLink(info))
        return "a link";
    if (info.isDir())
        return "a folder";
    return info.exists() ? "a file" : "nothing";
}

bool removeFile(const QString &path)
{
    if (QFile::remove(path))
        return true;
    // A read-only file (7-Zip keeps the attribute an archive stored) cannot be deleted on Windows.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return QFile::remove(path);
}

// Removes every entry below folder except the one named keep. A link is removed itself, never
// what it points to.
bool removeEntries(const QString &folder, const QString &keep)
{
    bool removedAll = true;
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        if (!keep.isEmpty() && entry.fileName() == keep)
            continue;
        const QString path = folder + QLatin1Char('/') + entry.fileName();
        bool removed = false;
        if (isLink(entry))
            removed = QFile::remove(path) || QDir().rmdir(path);  // a link to a folder on Windows
        else if (entry.isDir())
            removed = removeEntries(path, QString()) && QDir().rmdir(path);
        else
            removed = removeFile(path);
        removedAll = removedAll && removed;
    }
    return removedAll;
}

// Creates folder new (mkdir fails on anything that is there, a link included) and puts the
// marker into it. False when the folder could not be made, or the marker not written (the new
// empty folder is then removed again).
bool createMarked(const QString &folder, QString *failure)
{
    if (!QDir().mkdir(folder)) {
        *failure = QStringLiteral("cannot create the folder");
        return false;
    }
    QFile marker(markerOf(folder));
    if (!marker.open(QIODevice::WriteOnly | QIODevice::NewOnly) || marker.write(kMarkerText) != kMarkerText.size()
        || !marker.flush()) {
        *failure = QStringLiteral("cannot write its marker: ") + marker.errorString();
        marker.close();
        marker.remove();
        QDir().rmdir(folder);
        return false;
    }
    return true;
}

}  // namespace

QString create(const QString &preferred, QString *reason)
{
    QDir().mkpath(QFileInfo(preferred).path());
    QString failure;
    for (int number = 1; number <= kLastAlternative; ++number) {
        const QString folder = number == 1 ? preferred : QStringLiteral("%1 (%2)").arg(preferred).arg(number);
        if (createMarked(folder, &failure))
            return folder;
        const QFileInfo taken(folder);
        if (!isLink(taken) && !taken.exists()) {
            // Nothing there, yet no folder: the parent cannot be written; another name cannot help.
            break;
        }
        if (isOurs(folder)) {
            LOG(INFO) << "unpack folder left by a run that did not end, removed: " << folder.toStdString();
            if (remove(folder) && createMarked(folder, &failure))
                return folder;
            LOG(INFO) << "unpack folder left by a run that did not end, not removed whole: " << folder.toStdString();
            failure = QStringLiteral("a leftover unpack folder that cannot be removed");
            continue;
        }
        // The user's own (or another program's): never written into, never removed from.
        LOG(INFO) << "unpack folder " << folder.toStdString() << " not used: " << describe(taken)
                  << " of the user is there; trying another name beside it";
        failure = QStringLiteral("every name is taken");
    }
    if (reason)
        *reason = QStringLiteral("no unpack folder at %1: %2").arg(preferred, failure);
    return {};
}

bool isOurs(const QString &folder)
{
    const QFileInfo info(folder);
    if (isLink(info) || !info.isDir())
        return false;
    const QFileInfo markerInfo(markerOf(folder));
    if (isLink(markerInfo) || !markerInfo.isFile())
        return false;
    QFile marker(markerInfo.filePath());
    return marker.open(QIODevice::ReadOnly) && marker.read(kMarkerText.size() + 1) == kMarkerText;
}

bool remove(const QString &folder)
{
    if (folder.isEmpty() || !isOurs(folder))
        return false;
    if (!removeEntries(folder, QLatin1String(kMarkerName)))
        return false;
    return QFile::remove(markerOf(folder)) && QDir().rmdir(folder);
}

void release(const QString &folder)
{
    if (folder.isEmpty() || !isOurs(folder))
        return;
    QFile::remove(markerOf(folder));
    // rmdir removes a folder only when it is empty: anything else the archive brought stays.
    QDir().rmdir(folder);
}

}  // namespace unpackfolder
