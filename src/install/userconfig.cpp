// User configuration: the workspace decision for the chosen install folder, the per-user
// configuration folder and the copy of older versions' configuration files into it.
#include "install/installrun.h"

#include <QDebug>
#include <QDir>
#include <QFile>

#include <glog/logging.h>

#include "core/folders.h"
#include "install/inisettings.h"
#include "install/userfolders.h"
#include "install/installtarget.h"
#include "install/userconfig.h"
#include "platform/platform.h"

namespace {

const QString kWorkspaceName = QStringLiteral("Mirova WorkSpace");

// Installations older than this kept their configuration files in the install folder.
const QString kMigrationThreshold = QStringLiteral("2.5.0");

const char *const kMigratedFiles[] = {"/config.ini", "/defaultConf.ini", "/rencentProject.csv",
                                      "/2.bin", "/tmsconf.ini"};

// The folder that holds one configuration folder per install folder; empty when the system
// names no application-data folder (it would otherwise land at the file-system root).
QString configurationRoot()
{
    const QString appData =
        QString::fromStdString(platform::instance().knownFolder(platform::KnownFolder::RoamingAppData))
            .replace(QLatin1Char('\\'), QLatin1Char('/'));
    return appData.isEmpty() ? QString() : appData + QStringLiteral("/MirovaConfig");
}

// The workspace that a user settings file names, in "/" form; empty when it names none. Until the
// application has moved its assets ("AssetMig/Mig" is 0 or missing) they live in a folder of the
// default name below the configured one.
QString configuredWorkspace(const IniSettings &userSettings)
{
    QString workspace = userSettings.text(QStringLiteral("libPath/Dir"));
    if (workspace.isEmpty())
        return {};
    // Members keep "/" separators whatever the application wrote.
    workspace.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!workspace.endsWith(QLatin1Char('/') + kWorkspaceName, Qt::CaseInsensitive)
        && userSettings.value(QStringLiteral("AssetMig/Mig")).toInt() == 0)
        workspace += QLatin1Char('/') + kWorkspaceName;
    return workspace;
}

}  // namespace

void InstallRun::initWorkspacePath()
{
    // A tree whose first installation never completed (the run was killed) is no installation.
    const bool incomplete = installfolder::incompleteMarkerPresent(mTargetPath);
    if (incomplete)
        LOG(INFO) << "the install folder holds an installation that never completed";
    if (QFile::exists(mTargetPath + QStringLiteral("/mirova_launcher.exe")) && !incomplete) {
        QString configDir = mTargetPath;
        const QString pointer =
            IniSettings(mTargetPath + QStringLiteral("/config.ini")).text(QStringLiteral("ConfigPath/Path"));
        if (!pointer.isEmpty()) {
            configDir = pointer;
            if (!pointer.contains(QLatin1Char(':')))
                configDir = configurationRoot() + QLatin1Char('/') + pointer;
        }
        qDebug() << "ini path : " << configDir;
        LOG(INFO) << "ini path : " << configDir.toStdString();

        const QString workspace = configuredWorkspace(IniSettings(configDir + QStringLiteral("/usr/usr.ini")));
        if (!workspace.isEmpty()) {
            mWorkSpacePath = workspace;
            mWorkSpaceChosen = false;
            emit workSpaceEditableChanged(false);
        } else if (folders::canWrite(mTargetPath)) {
            if (!mWorkSpaceChosen)
                mWorkSpacePath = mTargetPath + QLatin1Char('/') + kWorkspaceName;
            emit workSpaceEditableChanged(true);
        }
        mFreshInstall = false;
    } else {
        // A first installation into this folder that was killed after its registration had
        // written the user's workspace into the configuration folder: the user chose it, and the
        // default content may be in it already, so it is proposed again rather than the default.
        // It stays open to change: the application has never used it.
        const QString root = configurationRoot();
        const QString interruptedWorkspace =
            incomplete && !root.isEmpty()
                ? configuredWorkspace(IniSettings(root + QLatin1Char('/') + installtarget::configFolderName(mTargetPath)
                                                  + QStringLiteral("/usr/usr.ini")))
                : QString();
        if (!mWorkSpaceChosen && !interruptedWorkspace.isEmpty()) {
            LOG(INFO) << "workspace of the interrupted installation: " << interruptedWorkspace.toStdString();
            mWorkSpacePath = interruptedWorkspace;
        } else if (!mWorkSpaceChosen) {
            mWorkSpacePath = folders::maxFreeDrive() + kWorkspaceName;
        }
        mFreshInstall = true;
        emit workSpaceEditableChanged(true);
    }

    qDebug() << "set workspace path: " << mWorkSpacePath;
    LOG(INFO) << "get workspace path : " << mWorkSpacePath.toStdString();
    emit workSpacePathChanged(mWorkSpacePath);
}

void InstallRun::storeConfigPath()
{
    mConfigPath = userconfig::storeConfigPath(mTargetPath);
}

namespace userconfig {

QString storeConfigPath(const QString &targetPath)
{
    const QString name = installtarget::configFolderName(targetPath);
    const QString root = configurationRoot();
    if (root.isEmpty()) {
        LOG(INFO) << "no application data folder, config path not stored";
        return {};
    }
    QDir().mkpath(root);

    const QString configPath = root + QLatin1Char('/') + name;
    qDebug() << "config path" << configPath;
    LOG(INFO) << " store config path" << configPath.toStdString();
    // With administrator rights nothing is made or copied through a link of the user's programs;
    // the registration then finds the same link and fails.
    if (!userfolders::linkInConfiguration(configPath + QStringLiteral("/usr")).isEmpty())
        return configPath;
    QDir().mkpath(configPath);
    QDir().mkpath(configPath + QStringLiteral("/usr"));

    const QString oldVersion =
        IniSettings(targetPath + QStringLiteral("/config.ini")).text(QStringLiteral("/Version/InstallerVersion"));
    qDebug() << "old version : " << oldVersion;
    LOG(INFO) << " original version " << oldVersion.toStdString();

    if (olderThan(oldVersion, kMigrationThreshold)) {
        for (const char *file : kMigratedFiles) {
            // QFile::copy never replaces an existing file; a missing source simply fails.
            QFile::copy(targetPath + QLatin1String(file), configPath + QLatin1String(file));
        }
    }
    return configPath;
}

bool olderThan(const QString &version, const QString &threshold)
{
    const QStringList ours = version.split(QLatin1Char('.'));
    const QStringList theirs = threshold.split(QLatin1Char('.'));
    for (int i = 0; i < qMax(ours.size(), theirs.size()); ++i) {
        bool oursNumeric = false;
        bool theirsNumeric = false;
        const QString ourField = ours.value(i);
        const QString theirField = theirs.value(i);
        const qulonglong ourNumber = ourField.toULongLong(&oursNumeric);
        const qulonglong theirNumber = theirField.toULongLong(&theirsNumeric);
        // A field that is not a plain number (an empty version, "2.5.0-beta", a blank) is
        // compared as text, as it always was.
        if (!oursNumeric || !theirsNumeric || ourField.startsWith(QLatin1Char('+'))) {
            if (ourField != theirField)
                return ours.mid(i).join(QLatin1Char('.')) < theirs.mid(i).join(QLatin1Char('.'));
            continue;
        }
        if (ourNumber != theirNumber)
            return ourNumber < theirNumber;
    }
    return false;
}

}  // namespace userconfig
