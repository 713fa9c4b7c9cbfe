#include "analytics/clientid.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUuid>

#include <glog/logging.h>

#include "core/programname.h"
#include "core/registry.h"
#include "platform/platform.h"
#include "platform/installfolder.h"

namespace client_identity {

const char *const kRegistryKey = "HKEY_CURRENT_USER\\Software\\Mirova Render\\Render";

namespace {

void writeRegistryText(const char *name, const QString &text)
{
    registry::setText(QLatin1String(kRegistryKey), QLatin1String(name), text);
}

void writeFirstFlag(bool created)
{
    registry::setInteger(QLatin1String(kRegistryKey), QStringLiteral("Zuerst"), created ? 1 : 0);
}

QString newClientId()
{
    // toString gives 38 characters; without the braces and hyphens, 32 hexadecimal digits remain.
    return QUuid::createUuid().toString().remove(QLatin1Char('{')).remove(QLatin1Char('}')).remove(QLatin1Char('-'));
}

}  // namespace

QString launcherFolder(const QString &appConfigLocation, const QString &exeBaseName)
{
    // An empty search text would match at every position, so it must not reach replace.
    if (exeBaseName.isEmpty())
        return appConfigLocation;
    // With the base name "Setup", a folder ending in "/Setup" changes, while one ending in
    // "/setup" stays as it is.
    return QString(appConfigLocation).replace(exeBaseName, QStringLiteral("mirova_launcher"), Qt::CaseSensitive);
}

QString processLauncherFolder()
{
    return launcherFolder(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation),
                          programname::exeBaseName(QCoreApplication::applicationFilePath()));
}

QString registryClientId()
{
    return registry::value(QLatin1String(kRegistryKey), QStringLiteral("CID")).toString();
}

Outcome settle(const QString &folder)
{
    // The file lies in the user's own configuration, which the user's programs can change: a run
    // with administrator rights neither reads nor writes it through a link on its way.
    const QString path = folder + QStringLiteral("/cid.dat");
    const bool throughLink = platform::instance().hasAdministratorRights()
                             && !platform::firstLinkBelow(QFileInfo(folder).path().toStdString(), path.toStdString()).empty();
    if (throughLink)
        LOG(INFO) << "client id file not used with administrator rights, a link is on its way: " << path.toStdString();
    else
        QDir().mkpath(folder);
    QFile file(throughLink ? QString() : path);
    Outcome outcome;

    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            return outcome;  // unreadable: keep whatever the registry holds, try again next time
        QByteArray bytes = file.readAll();
        file.close();
        const int zero = bytes.indexOf('\0');
        if (zero >= 0)
            bytes.truncate(zero);
        outcome.id = QString::fromUtf8(bytes);
        if (!outcome.id.isEmpty()) {
            writeRegistryText("CID", outcome.id);
            writeFirstFlag(false);
            return outcome;
        }
        // A file without an id counts as absent, so that it cannot wipe the registry's id.
    }

    outcome.id = registryClientId();
    if (!outcome.id.isEmpty()) {
        writeFirstFlag(false);
    } else {
        outcome.id = newClientId();
        outcome.created = true;
        writeRegistryText("CID", outcome.id);
        writeFirstFlag(true);
    }
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(outcome.id.toUtf8());
        file.close();
    }
    return outcome;
}

}  // namespace client_identity
