#include "install/unpackfolder.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>

#include <glog/logging.h>

namespace unpackfolder {

const char *const kMarkerPrefix = ".mirova-unpack-";

namespace {

// The token's length in hexadecimal digits (128 random bits).
constexpr int kTokenLength = 32;

// Also what a user who finds the folder reads in the marker. The token makes the text of one
// folder's marker unlike any other's.
QByteArray markerText(const QString &token)
{
    return QByteArrayLiteral(
               "Unpack folder of the Mirova Render installer, in use or left by an installation that did not end.\n"
               "The next installation removes this folder with everything in it, unless something in it has changed\n"
               "since; a folder you go on using is left as it is.\n"
               "Token: ")
           + token.toLatin1() + '\n';
}

QString markerName(const QString &token)
{
    return QLatin1String(kMarkerPrefix) + token;
}

QString newToken()
{
    QString token;
    for (int i = 0; i < kTokenLength / 8; ++i)
        token += QStringLiteral("%1").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
    return token;
}

// The token in a marker's file name, or empty text when the name is no marker's.
QString tokenOf(const QString &fileName)
{
    if (!fileName.startsWith(QLatin1String(kMarkerPrefix)))
        return {};
    const QString token = fileName.mid(int(qstrlen(kMarkerPrefix)));
    if (token.size() != kTokenLength)
        return {};
    for (const QChar c : token) {
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return {};
    }
    return token;
}

// The folders this process created and is still responsible for, with their tokens. create runs
// off the GUI thread, the rest on it.
QMutex &registryLock()
{
    static QMutex lock;
    return lock;
}

QHash<QString, QString> &registry()
{
    static QHash<QString, QString> folders;
    return folders;
}

QString registeredToken(const QString &folder)
{
    QMutexLocker locker(&registryLock());
    return registry().value(QDir::cleanPath(folder));
}

void registerFolder(const QString &folder, const QString &token)
{
    QMutexLocker locker(&registryLock());
    registry().insert(QDir::cleanPath(folder), token);
}

void forgetFolder(const QString &folder)
{
    QMutexLocker locker(&registryLock());
    registry().remove(QDir::cleanPath(folder));
}

// "preferred (2)" ... "preferred (99)" are tried after preferred itself.
constexpr int kLastAlternative = 99;

QString markerOf(const QString &folder, const QString &token)
{
    return folder + QLatin1Char('/') + markerName(token);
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

// True when the marker of `token` in folder is a plain file with the text a run writes.
bool holdsMarker(const QString &folder, const QString &token)
{
    const QFileInfo folderInfo(folder);
    if (token.isEmpty() || isLink(folderInfo) || !folderInfo.isDir())
        return false;
    const QFileInfo markerInfo(markerOf(folder, token));
    if (isLink(markerInfo) || !markerInfo.isFile())
        return false;
    const QByteArray text = markerText(token);
    QFile marker(markerInfo.filePath());
    return marker.open(QIODevice::ReadOnly) && marker.read(text.size() + 1) == text;
}

const QDir::Filters kEverything = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;

// The newest modification time of folder and of everything below it, except the entry named
// skip directly in it. A folder's time changes whenever an entry is added, removed or renamed in
// it, so a file moved in with an old time of its own still shows. A link's own time is not read
// (Qt would read its target's); the folder holding it shows when it was made.
QDateTime newestChange(const QString &folder, const QString &skip)
{
    QDateTime newest = QFileInfo(folder).lastModified();
    const QFileInfoList entries = QDir(folder).entryInfoList(kEverything);
    for (const QFileInfo &entry : entries) {
        if (!skip.isEmpty() && entry.fileName() == skip)
            continue;
        if (isLink(entry))
            continue;
        const QDateTime changed = entry.isDir() ? newestChange(entry.filePath(), QString()) : entry.lastModified();
        if (changed.isValid() && (!newest.isValid() || changed > newest))
            newest = changed;
    }
    return newest;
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
    const QFileInfoList entries = QDir(folder).entryInfoList(kEverything);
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

// Removes folder, which holds the marker of token, with everything in it; the marker goes last.
bool removeMarked(const QString &folder, const QString &token)
{
    if (!removeEntries(folder, markerName(token)))
        return false;
    return QFile::remove(markerOf(folder, token)) && QDir().rmdir(folder);
}

// Creates folder new (mkdir fails on anything that is there, a link included) and puts a marker
// with a new token into it. False when the folder could not be made, or the marker not written
// (the new empty folder is then removed again).
bool createMarked(const QString &folder, QString *failure)
{
    if (!QDir().mkdir(folder)) {
        *failure = QStringLiteral("cannot create the folder");
        return false;
    }
    const QString token = newToken();
    const QByteArray text = markerText(token);
    QFile marker(markerOf(folder, token));
    if (!marker.open(QIODevice::WriteOnly | QIODevice::NewOnly) || marker.write(text) != text.size()
        || !marker.flush()) {
        *failure = QStringLiteral("cannot write its marker: ") + marker.errorString();
        marker.close();
        marker.remove();
        QDir().rmdir(folder);
        return false;
    }
    registerFolder(folder, token);
    return true;
}

// True when folder holds anything named like a marker: an unpack folder of some run, whether or
// not it still looks as a killed run leaves it.
bool looksMarked(const QString &folder)
{
    const QFileInfo info(folder);
    if (isLink(info) || !info.isDir())
        return false;
    for (const QString &name : QDir(folder).entryList(kEverything)) {
        if (!tokenOf(name).isEmpty())
            return true;
    }
    return false;
}

// The token of folder's marker when folder is a leftover as a killed run leaves it (isLeftover),
// otherwise empty text.
QString leftoverToken(const QString &folder)
{
    const QFileInfo info(folder);
    if (isLink(info) || !info.isDir() || !registeredToken(folder).isEmpty())
        return {};
    QString token;
    for (const QString &name : QDir(folder).entryList(kEverything)) {
        const QString found = tokenOf(name);
        if (found.isEmpty())
            continue;
        if (!token.isEmpty())
            return {};  // a second marker: not as one run leaves its folder
        token = found;
    }
    if (!holdsMarker(folder, token))
        return {};
    const QDateTime marked = QFileInfo(markerOf(folder, token)).lastModified();
    const QDateTime newest = newestChange(folder, markerName(token));
    if (!marked.isValid() || !newest.isValid() || newest > marked.addSecs(kSettleSeconds))
        return {};
    return token;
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
        if (!registeredToken(folder).isEmpty()) {
            LOG(INFO) << "unpack folder " << folder.toStdString() << " is in use by this run; trying another name beside it";
            failure = QStringLiteral("every name is taken");
            continue;
        }
        const QString leftover = leftoverToken(folder);
        if (!leftover.isEmpty()) {
            LOG(INFO) << "unpack folder left by a run that did not end, removed: " << folder.toStdString();
            if (removeMarked(folder, leftover) && createMarked(folder, &failure))
                return folder;
            LOG(INFO) << "unpack folder left by a run that did not end, not removed whole: " << folder.toStdString();
            failure = QStringLiteral("a leftover unpack folder that cannot be removed");
            continue;
        }
        if (looksMarked(folder)) {
            // A killed run's folder that was used or changed afterwards: whatever is in it may be
            // the user's now.
            LOG(INFO) << "unpack folder left by a run that did not end, changed since, left as it is: "
                      << folder.toStdString() << "; trying another name beside it";
            failure = QStringLiteral("every name is taken");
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
    return holdsMarker(folder, registeredToken(folder));
}

bool isLeftover(const QString &folder)
{
    return !leftoverToken(folder).isEmpty();
}

void refresh(const QString &folder)
{
    const QString token = registeredToken(folder);
    if (!holdsMarker(folder, token))
        return;
    // Opened for writing (nothing is written): Windows sets a file's times only through such a handle.
    QFile marker(markerOf(folder, token));
    if (marker.open(QIODevice::ReadWrite))
        marker.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
}

bool remove(const QString &folder)
{
    const QString token = registeredToken(folder);
    if (folder.isEmpty() || !holdsMarker(folder, token))
        return false;
    if (!removeMarked(folder, token))
        return false;
    forgetFolder(folder);
    return true;
}

void release(const QString &folder)
{
    const QString token = registeredToken(folder);
    if (folder.isEmpty() || !holdsMarker(folder, token))
        return;
    QFile::remove(markerOf(folder, token));
    forgetFolder(folder);
    // rmdir removes a folder only when it is empty: anything else the archive brought stays.
    QDir().rmdir(folder);
}

}  // namespace unpackfolder
