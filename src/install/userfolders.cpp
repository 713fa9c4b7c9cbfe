/*
 * Finds links that a run with administrator rights would meet on its way into the user's folders,
 * and removes folder trees without following links. linkInConfiguration picks the base and passes
 * it to linkOnTheWay, whose empty result lets a caller go on writing.
 */
#include "install/userfolders.h"

#include <QDir>
#include <QFile>

#include <glog/logging.h>

#include "platform/exclusivefile.h"
#include "platform/platform.h"
#include "platform/installfolder.h"

namespace userfolders {

QString applicationData()
{
    return QString::fromStdString(platform::instance().knownFolder(platform::KnownFolder::RoamingAppData))
        .replace(QLatin1Char('\\'), QLatin1Char('/'));
}

QString linkOnTheWay(const QString &base, const QString &path)
{
    if (!platform::instance().hasAdministratorRights() || base.isEmpty() || path.isEmpty())
        return {};
    const QString link = QString::fromStdString(platform::firstLinkBelow(base.toStdString(), path.toStdString()));
    if (!link.isEmpty())
        LOG(INFO) << "not written with administrator rights, a link is on the way: " << link.toStdString()
                  << " (to " << path.toStdString() << ")";
    return link;
}

QString linkInConfiguration(const QString &path)
{
    const QString appData = applicationData();
    // The added "/" keeps a sibling such as "Roaming2" from counting as below "Roaming". The
    // comparison is case-sensitive; a path that fails it is checked with itself as the base.
    const bool below = !appData.isEmpty() && path.startsWith(appData + QLatin1Char('/'));
    return linkOnTheWay(below ? appData : path, path);
}

bool removeTree(const QString &folder)
{
    switch (platform::pathKind(folder.toStdString())) {
    case platform::PathKind::Missing:
        return true;
    case platform::PathKind::Folder:
        // Qt removes links inside as names and never descends into them.
        return QDir(folder).removeRecursively();
    default:
        return QFile::remove(folder);
    }
}

}  // namespace userfolders
