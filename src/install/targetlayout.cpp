// Where things are: the package archive beside the installer (or in the unpack folder of a
// download), the edition's folder name, the default install folders, an earlier installation and
// the version of an installed library.
#include "install/targetlayout.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <glog/logging.h>

#include "core/edition.h"
#include "core/logtext.h"
#include "core/registry.h"
#include "install/installtarget.h"
#include "platform/platform.h"

namespace {

// A file counts as the package archive when its name starts with this (case-sensitive), so a
// renamed copy such as "mirovapackage.7z.bak" counts too, after the plain name.
const QString kPackagePrefix = QStringLiteral("mirovapackage.7z");

}  // namespace

namespace targetlayout {

QString editionFolderName()
{
    switch (edition::kind()) {
    case edition::Kind::Preview:
        return QStringLiteral("Mirova Render Preview");
    case edition::Kind::Test:
        return QStringLiteral("Mirova Render Test");
    case edition::Kind::Dev:
        return QStringLiteral("Mirova Render Dev");
    case edition::Kind::Release:
        break;
    }
    return QStringLiteral("Mirova Render");
}

QString findPackage(const QString &folder)
{
    QString package;
    const QDir dir(folder.isEmpty() ? QCoreApplication::applicationDirPath() : folder);
    LOG(INFO) << "path: " << logtext::outside(dir.absolutePath(), 2000);

    // The directory's defaults: files and folders, hidden ones left out, by name ignoring case.
    // A folder of that name is no archive; only files are taken.
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &entry : entries) {
        if (entry.fileName().startsWith(kPackagePrefix) && entry.isFile()) {
            package = entry.absoluteFilePath();
            break;
        }
    }
    // The download's folder and archive are named after the release's URL: outside text.
    LOG(INFO) << "get installer path : " << logtext::outside(folder, 2000)
              << " installler path : " << logtext::outside(package, 2000);
    LOG(INFO) << "folder name : " << editionFolderName().toStdString();
    return package;
}

DefaultFolders defaultFolders()
{
    platform::Platform &system = platform::instance();
    const QString folderName = editionFolderName();
    const QString appData = QString::fromStdString(system.knownFolder(platform::KnownFolder::RoamingAppData));
    qDebug() << "mInstallPath: " << appData << " result: " << (appData.isEmpty() ? "false" : "true");
    DefaultFolders folders;
    folders.currentUser = QString(appData).replace(QLatin1Char('\\'), QLatin1Char('/')) + QLatin1Char('/') + folderName;
    const QString programFiles = QString::fromStdString(system.knownFolder(platform::KnownFolder::ProgramFiles));
    qDebug() << "mProgramPath: " << programFiles;
    folders.allUsers = QString(programFiles).replace(QLatin1Char('\\'), QLatin1Char('/')) + QLatin1Char('/') + folderName;
    return folders;
}

bool previousInstallationFound(const DefaultFolders &folders)
{
    for (const char *root : {"\\HKEY_CURRENT_USER", "\\HKEY_LOCAL_MACHINE"}) {
        const QString key = QLatin1String(root)
                            + QStringLiteral("\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Mirova Render");
        if (registry::value(key, QStringLiteral("UninstallString")).isValid()
            || registry::value(key, QStringLiteral("DisplayVersion")).isValid())
            return true;
    }
    for (const QString &folder : {folders.currentUser, folders.allUsers}) {
        if (!folder.isEmpty() && QFile::exists(folder + QStringLiteral("/mirova_launcher.exe"))
            && !installfolder::incompleteMarkerPresent(folder))
            return true;
    }
    return false;
}

QString fileVersion(const QString &filePath)
{
    // The platform layer reads the file's version resource (translation table, then the
    // "FileVersion" string of its first language and code page); empty text on any failure.
    return QString::fromStdString(platform::instance().fileVersion(filePath.toStdString()));
}

}  // namespace targetlayout
