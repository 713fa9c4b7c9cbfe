/*
 * Answers what a folder holds and who can change it, from Qt's file queries and the platform
 * layer's. holdsOtherFiles() relies on holdsInstallation(), which also accepts the marker of an
 * unfinished run.
 */
#include "core/installfolder.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include "platform/exclusivefile.h"
#include "platform/installfolder.h"

namespace installfolder {

bool incompleteMarkerPresent(const QString &folder)
{
    return platform::pathKind((folder + QLatin1String(kIncompleteMarker)).toStdString())
           == platform::PathKind::PlainFile;
}

bool holdsInstallation(const QString &folder)
{
    return QFileInfo(folder + QStringLiteral("/mirova_launcher.exe")).isFile() || incompleteMarkerPresent(folder);
}

bool holdsOtherFiles(const QString &folder)
{
    if (folder.isEmpty() || platform::pathKind(folder.toStdString()) != platform::PathKind::Folder)
        return false;
    // Hidden and system entries count too, so a lone hidden file makes the folder non-empty.
    const bool empty = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                           .isEmpty();
    return !empty && !holdsInstallation(folder);
}

QString changeableByOthers(const QString &folder, bool wholeTree)
{
    std::string reason;
    if (platform::onlyAdministratorsCanChangeFolder(folder.toStdString(), wholeTree, &reason))
        return {};
    // Empty means no objection, so a refusal without a reason returns the folder instead.
    return reason.empty() ? folder : QString::fromStdString(reason);
}

bool isDriveRoot(const QString &folder)
{
    // Matches "//", "C:" and "C:\", but not "C:/a"; it also matches empty text, hence the separate
    // test.
    static const QRegularExpression root(QStringLiteral("^(/*|[A-Za-z]:[/\\\\]*)$"));
    return !folder.trimmed().isEmpty() && root.match(folder.trimmed()).hasMatch();
}

}  // namespace installfolder
