#include "install/auxiliary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <glog/logging.h>

#include "core/registry.h"
#include "install/targetlayout.h"
#include "platform/platform.h"
#include "platform/installfolder.h"

namespace auxiliary {

namespace {

// Per user in both install scopes; its default value is the registered provider's version.
const QString kProviderKey =
    QStringLiteral("\\HKEY_CURRENT_USER\\SOFTWARE\\Classes\\mirovathumbnail\\provider");

}  // namespace

QString pythonFolder(const QString &targetPath)
{
    return targetPath + QStringLiteral("/Engine/Binaries/ThirdParty/");
}

QString pythonArchive(const QString &targetPath)
{
    return pythonFolder(targetPath) + QStringLiteral("Python3.zip");
}

bool thumbnailProviderChanged(const QString &targetPath, QString &version)
{
    const QString registered = registry::value(kProviderKey, QStringLiteral(".")).toString();
    const QString local =
        targetlayout::fileVersion(targetPath + QStringLiteral("/framework/mra_thumbnail_provider.dll"));
    version = local;
    LOG(INFO) << "needUpdateThumbnailDll reg: " << registered.toStdString()
              << " local:" << local.toStdString();
    return registered.isEmpty() || registered != local;
}

bool registerThumbnailProvider(const QString &targetPath, const QString &version)
{
    LOG(INFO) << " dll install version:" << version.toStdString();
    // With administrator rights the library's code runs with them: it is loaded only when no
    // other account can have changed it since the extraction, nor can change it now.
    if (platform::instance().hasAdministratorRights()) {
        // The library's folder with everything in it, and every folder above it.
        const QString folder = targetPath + QStringLiteral("/framework");
        std::string reason;
        if (!platform::onlyAdministratorsCanChangeFolder(folder.toStdString(), true, &reason)) {
            LOG(INFO) << "thumbnail provider not loaded, other accounts can change it: " << reason;
            return false;
        }
    }
#ifdef Q_OS_WIN
    // The install folder text as it is, with the backslash suffix the shell uses.
    const QString library = targetPath + QStringLiteral("\\framework\\mra_thumbnail_provider.dll");
#else
    // A backslash is an ordinary file-name character here; the library sits at the same place.
    const QString library = targetPath + QStringLiteral("/framework/mra_thumbnail_provider.dll");
#endif
    bool hadExport = false;
    // Loads the library, calls its "DllRegisterServer" when it has one, unloads it.
    if (platform::instance().registerLibrary(library.toStdString(), &hadExport))
        registry::setText(kProviderKey, QStringLiteral("."), version);
    platform::instance().notifyAssociationsChanged(true);
    return true;
}

void removeUnpackedFiles(const QString &unpackPath)
{
    if (unpackPath.isEmpty())
        return;
    const QFileInfoList entries = QDir(unpackPath).entryInfoList(
        QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &entry : entries) {
        if (!entry.isFile())
            continue;
        LOG(INFO) << "file to remove: " << entry.absoluteFilePath().toStdString();
        QFile::remove(entry.absoluteFilePath());
    }
}

}  // namespace auxiliary
