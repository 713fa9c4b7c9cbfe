// Where things are: the package archive beside the installer (or in the unpack folder of a
// download), the edition's folder name, the default workspace content and the version of an
// installed library.
#include "install/installrun.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <glog/logging.h>

#include "core/endpoints.h"
#include "core/logtext.h"
#include "core/registry.h"
#include "platform/platform.h"

namespace {

// A file counts as the package archive when its name starts with this (case-sensitive), so a
// renamed copy such as "mirovapackage.7z.bak" counts too, after the plain name.
const QString kPackagePrefix = QStringLiteral("mirovapackage.7z");

// Relative to mirova_immerse/content in the install tree and to content in the workspace.
const char *const kDefaultContent[] = {"m2/black_texture.jpg", "m2/normal.jpg",
                                       "m2/white_texture.jpg", "ext/33/texture.hdr"};

QString editionFolderName(const QString &region)
{
    if (region == QLatin1String("pre"))
        return QStringLiteral("Mirova Render Preview");
    if (region == QLatin1String("test"))
        return QStringLiteral("Mirova Render Test");
    if (region == QLatin1String("dev"))
        return QStringLiteral("Mirova Render Dev");
    return QStringLiteral("Mirova Render");
}

}  // namespace

void InstallRun::getInstallerPath(const QString &folder)
{
    mPackagePath.clear();
    mUnpackPath = folder;

    const QDir dir(folder.isEmpty() ? QCoreApplication::applicationDirPath() : folder);
    LOG(INFO) << "path: " << logtext::outside(dir.absolutePath(), 2000);

    // The directory's defaults: files and folders, hidden ones left out, by name ignoring case.
    // A folder of that name is no archive; only files are taken.
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &entry : entries) {
        if (entry.fileName().startsWith(kPackagePrefix) && entry.isFile()) {
            mPackagePath = entry.absoluteFilePath();
            break;
        }
    }

    mFolderName = editionFolderName(endpoints::regionWord());

    // The download's folder and archive are named after the release's URL: outside text.
    LOG(INFO) << "get installer path : " << logtext::outside(folder, 2000)
              << " installler path : " << logtext::outside(mPackagePath, 2000);
    LOG(INFO) << "folder name : " << mFolderName.toStdString();
}

void InstallRun::defaultPaths()
{
    platform::Platform &system = platform::instance();
    const QString appData = QString::fromStdString(system.knownFolder(platform::KnownFolder::RoamingAppData));
    qDebug() << "mInstallPath: " << appData << " result: " << (appData.isEmpty() ? "false" : "true");
    mInstallPath = QString(appData).replace(QLatin1Char('\\'), QLatin1Char('/')) + QLatin1Char('/') + mFolderName;

    const QString programFiles = QString::fromStdString(system.knownFolder(platform::KnownFolder::ProgramFiles));
    qDebug() << "mProgramPath: " << programFiles;
    mProgramPath = QString(programFiles).replace(QLatin1Char('\\'), QLatin1Char('/')) + QLatin1Char('/') + mFolderName;

    mTargetPath = mInstallPath;
}

bool InstallRun::previousInstallationFound() const
{
    for (const char *root : {"\\HKEY_CURRENT_USER", "\\HKEY_LOCAL_MACHINE"}) {
        const QString key = QLatin1String(root)
                            + QStringLiteral("\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Mirova Render");
        if (registry::value(key, QStringLiteral("UninstallString")).isValid()
            || registry::value(key, QStringLiteral("DisplayVersion")).isValid())
            return true;
    }
    for (const QString &folder : {mInstallPath, mProgramPath}) {
        if (!folder.isEmpty() && QFile::exists(folder + QStringLiteral("/mirova_launcher.exe"))
            && !QFile::exists(folder + QLatin1String(kIncompleteMarker)))
            return true;
    }
    return false;
}

void InstallRun::copyDefaultContent()
{
    QDir().mkpath(mWorkSpacePath + QStringLiteral("/content/m2"));
    QDir().mkpath(mWorkSpacePath + QStringLiteral("/content/ext/33"));
    for (const char *file : kDefaultContent) {
        const QString source = mTargetPath + QStringLiteral("/mirova_immerse/content/") + QLatin1String(file);
        const QString target = mWorkSpacePath + QStringLiteral("/content/") + QLatin1String(file);
        // QFile::copy never replaces an existing file: the user's own content stays.
        QFile::copy(source, target);
    }
}

QString InstallRun::getFileVersion(const QString &filePath)
{
    // The platform layer reads the file's version resource (translation table, then the
    // "FileVersion" string of its first language and code page); empty text on any failure.
    return QString::fromStdString(platform::instance().fileVersion(filePath.toStdString()));
}
