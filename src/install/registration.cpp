// System registration (and the two copies that go with it: the workspace's default content and the
// web extensions): the new version in the configuration folder, the configuration pointer in
// the installed tree, file types, uninstall and App Paths entries, shortcuts, the user settings
// and the association-changed notification. A write that fails is logged and the first one is
// handed to the run, which then fails; the steps after it still happen, but for the uninstall entry.
#include "install/registration.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <glog/logging.h>

#include <utility>

#include "core/edition.h"
#include "core/registry.h"
#include "install/filecopy.h"
#include "install/inisettings.h"
#include "install/userfolders.h"
#include "platform/platform.h"

namespace {

const QString kUninstallKey =
    QStringLiteral("%1\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Mirova Render");
const QString kProfileListKey = QStringLiteral(
    "\\HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList");

// The version up to, not including, its second dot; the whole text when it has fewer dots.
QString majorMinor(const QString &version)
{
    const int firstDot = version.indexOf(QLatin1Char('.'));
    const int secondDot = firstDot < 0 ? -1 : version.indexOf(QLatin1Char('.'), firstDot + 1);
    return secondDot < 0 ? version : version.left(secondDot);
}

// A registry value as the log and the user's message name it: the key from its root, and the value
// unless it is the key's default.
QString valueText(const QString &keyPath, const QString &valueName)
{
    const QString key = keyPath.startsWith(QLatin1Char('\\')) ? keyPath.mid(1) : keyPath;
    return valueName == QLatin1String(".") ? key : key + QLatin1Char('\\') + valueName;
}

QString folderWithSlashes(platform::KnownFolder folder)
{
    return QString::fromStdString(platform::instance().knownFolder(folder))
        .replace(QLatin1Char('\\'), QLatin1Char('/'));
}

// The edition's display name in the interface language; the literal texts let the translation
// tools find them (context "MainWindow").
QString translatedEditionName()
{
    switch (edition::kind()) {
    case edition::Kind::Preview:
        return QCoreApplication::translate("MainWindow", "Mirova Render Preview");
    case edition::Kind::Test:
        return QCoreApplication::translate("MainWindow", "Mirova Render Test");
    case edition::Kind::Dev:
        return QCoreApplication::translate("MainWindow", "Mirova Render Dev");
    case edition::Kind::Release:
        break;
    }
    return QCoreApplication::translate("MainWindow", "Mirova Render");
}

// Relative to mirova_immerse/content in the install tree and to content in the workspace.
const char *const kDefaultContent[] = {"m2/black_texture.jpg", "m2/normal.jpg",
                                       "m2/white_texture.jpg", "ext/33/texture.hdr"};

// Every file below folder, depth first, each folder's entries by name ignoring letter case, hidden
// entries left out.
void collectFiles(const QString &folder, QStringList &files)
{
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &entry : entries) {
        if (entry.isDir() && !entry.isSymLink())
            collectFiles(entry.absoluteFilePath(), files);
        else
            files.append(entry.absoluteFilePath());
    }
}

}  // namespace

namespace registration {

failure::Failure registerInstallation(const InstallTarget &target)
{
    bool complete = true;  // every copy and settings write of this step went through
    // The first registry value or link that could not be written: the one named to the user. The
    // later ones are only logged; they mostly share its cause (a hive or a folder refused).
    QString unregistered;
    const auto note = [&unregistered](bool written, const QString &what) {
        if (!written) {
            LOG(INFO) << "not registered: " << what.toStdString();
            if (unregistered.isEmpty())
                unregistered = what;
        }
        return written;
    };
    const auto writeValue = [&note](const QString &keyPath, const QString &valueName, const QVariant &value) {
        return note(setRegistryValue(keyPath, valueName, value, true), valueText(keyPath, valueName));
    };
    const QString installedConfig = target.targetPath + QStringLiteral("/config.ini");
    const bool haveInstalledConfig = QFile::exists(installedConfig);
    const QString newVersion = IniSettings(installedConfig).text(QStringLiteral("Version/InstallerVersion"));
    LOG(INFO) << "version has install : " << newVersion.toStdString();

    // Without a configuration folder (no application data folder) the steps that write into it
    // are skipped; their paths would otherwise point at the file-system root.
    const QString userConfig = target.configPath + QStringLiteral("/config.ini");
    const QString userSettingsFile = target.configPath + QStringLiteral("/usr/usr.ini");
    // With administrator rights nothing of the user's is written through a link on its way.
    const bool configReachedThroughLink = !target.configPath.isEmpty()
                                          && (!userfolders::linkInConfiguration(userConfig).isEmpty()
                                              || !userfolders::linkInConfiguration(userSettingsFile).isEmpty());
    if (configReachedThroughLink)
        complete = false;
    const bool haveConfigFolder = !target.configPath.isEmpty() && !configReachedThroughLink;
    if (!haveConfigFolder) {
        LOG(INFO) << "no config path, configuration folder left alone";
    } else if (!QFile::exists(userConfig)) {
        LOG(INFO) << "new config not exist";
        if (haveInstalledConfig)
            complete &= filecopy::copyWhole(installedConfig, userConfig);
    } else if (!newVersion.isEmpty()) {
        LOG(INFO) << "config path: " << target.configPath.toStdString();
        IniSettings settings(userConfig);
        settings.setValue(QStringLiteral("Version/InstallerVersion"), newVersion);
        complete &= settings.sync();
    }

    const QString configName = installtarget::configFolderName(target.targetPath);
    LOG(INFO) << "configPath to write: " << configName.toStdString();
    {
        IniSettings settings(installedConfig);
        settings.setValue(QStringLiteral("ConfigPath/Path"), configName);
        complete &= settings.sync();
    }

    // The user's settings (the workspace above all) before anything that makes the installation
    // look present to the next run: a run killed in between leaves no half-registered upgrade.
    const QString installedUserSettings = target.targetPath + QStringLiteral("/usr/usr.ini");
    bool userSettingsCopied = true;
    if (haveConfigFolder && !QFile::exists(userSettingsFile) && QFile::exists(installedUserSettings)) {
        userSettingsCopied = filecopy::copyWhole(installedUserSettings, userSettingsFile);
        complete &= userSettingsCopied;
    }
    // Without the package's settings file a settings file of the workspace alone would be made,
    // and a later run would take it for the application's own and never copy the package's.
    if (haveConfigFolder && userSettingsCopied) {
        IniSettings userSettings(userSettingsFile);
        if (target.freshInstall) {
            userSettings.setValue(QStringLiteral("libPath/dir"), target.workSpacePath);
            userSettings.setValue(QStringLiteral("AssetMig/Mig"), 1);
        } else {
            userSettings.setValue(QStringLiteral("ShouldMig/Force"), target.workSpacePath);
        }
        complete &= userSettings.sync();
    }

    const QString windowsDir = QString(target.targetPath).replace(QLatin1Char('/'), QLatin1Char('\\'));
    const QString launcherPath = windowsDir + QStringLiteral("\\mirova_launcher.exe");
    const QString quote = QStringLiteral("\"");
    const QString openCommand = quote + launcherPath + quote + QStringLiteral(" -startFile=")
                                + quote + QStringLiteral("%1") + quote;
    const QString projectIcon = quote + windowsDir + QStringLiteral("\\icons\\mra.ico") + quote;
    const QString documentIcon = quote + windowsDir + QStringLiteral("\\icons\\document.ico") + quote;
    const QString root = target.currentUserOnly ? QStringLiteral("\\HKEY_CURRENT_USER")
                                          : QStringLiteral("\\HKEY_LOCAL_MACHINE");
    const QString uninstallKey = kUninstallKey.arg(root);
    const QString dot = QStringLiteral(".");

    // File types and App Paths stand each on its own: one refused, the others are still written,
    // so that as much as can be works and a later run has the least left to do.
    writeValue(QStringLiteral("%1\\SOFTWARE\\Classes\\.mra").arg(root), dot,
               QStringLiteral("mirovarendermra"));
    writeValue(QStringLiteral("%1\\SOFTWARE\\Classes\\mirovarendermra\\DefaultIcon").arg(root),
               dot, projectIcon);
    writeValue(
        QStringLiteral("%1\\SOFTWARE\\Classes\\mirovarendermra\\shell\\open\\command").arg(root),
        dot, openCommand);
    writeValue(QStringLiteral("%1\\SOFTWARE\\Classes\\.mrs").arg(root), dot,
               QStringLiteral("mirovarender"));
    writeValue(
        QStringLiteral("%1\\SOFTWARE\\Classes\\mirovarender\\shell\\open\\command").arg(root), dot,
        openCommand);
    writeValue(
        QStringLiteral("%1\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\mirova_launcher.exe")
            .arg(root),
        dot, launcherPath);
    writeValue(QStringLiteral("%1\\SOFTWARE\\Classes\\mirovarender\\DefaultIcon").arg(root),
               dot, documentIcon);

    QString desktop = folderWithSlashes(platform::KnownFolder::UserDesktop) + QStringLiteral("/");
    QString programs = folderWithSlashes(platform::KnownFolder::UserPrograms) + QStringLiteral("/");
    if (!target.currentUserOnly) {
        desktop = folderWithSlashes(platform::KnownFolder::CommonDesktop) + QStringLiteral("/");
        programs = folderWithSlashes(platform::KnownFolder::CommonPrograms) + QStringLiteral("/");
        registerUserProfiles(target.targetPath);
    }

    // Links take the launcher in "/" form; the platform layer turns it into the system's form.
    const QString linkTarget = target.targetPath + QStringLiteral("/mirova_launcher.exe");
    const QString name = translatedEditionName();
    // A folder that was never made (a fresh account's desktop) would lose the link. The user's own
    // desktop and menu folders can be changed by the user's programs: with administrator rights
    // nothing is made or written in them through a link on the way (the link's own name is
    // replaced as a name by the platform layer).
    const auto makeLink = [&](const char *logLabel, const QString &base, const QString &folder, const QString &link) {
        const bool throughLink = !userfolders::linkOnTheWay(base, folder).isEmpty();
        if (!throughLink)
            QDir().mkpath(folder);
        note(!throughLink && platform::instance().createShortcut(linkTarget.toStdString(), link.toStdString()),
             QDir::toNativeSeparators(link));
        LOG(INFO) << logLabel << link.toStdString() << "  file exist: " << QFile::exists(link);
    };
    makeLink("desk top link : ", desktop.chopped(1), desktop.chopped(1), desktop + name + QStringLiteral(".lnk"));
    const QString menuFolder = programs + name;
    makeLink("menu link : ", programs.chopped(1), menuFolder, menuFolder + QLatin1Char('/') + name + QStringLiteral(".lnk"));

    // The uninstall entry marks the installation as present, to the system's list of programs and
    // to later runs (no first installation any more): it comes last and only when everything
    // above was written, so that nothing half registered looks installed. It stops at its first
    // refused value: an entry without its uninstall command would list a program that cannot be
    // removed.
    if (complete && unregistered.isEmpty()) {
        const std::pair<QString, QString> uninstallEntry[] = {
            {QStringLiteral("DisplayIcon"), launcherPath},
            {QStringLiteral("DisplayName"), QStringLiteral("Mirova Render ") + newVersion},
            {QStringLiteral("DisplayVersion"), newVersion},
            {QStringLiteral("UninstallString"), windowsDir + QStringLiteral("\\Uninstall.exe")},
            {QStringLiteral("BenchmarkPath_") + majorMinor(newVersion), launcherPath},
        };
        for (const auto &entry : uninstallEntry) {
            if (!writeValue(uninstallKey, entry.first, entry.second))
                break;
        }
    } else {
        LOG(INFO) << "registration incomplete, no uninstall entry written";
    }

    platform::instance().notifyAssociationsChanged(false);
    if (!complete)
        return failure::of(failure::Reason::ConfigurationFailed);
    if (!unregistered.isEmpty())
        return failure::of(failure::Reason::RegistrationFailed, unregistered);
    QFile::remove(target.targetPath + QLatin1String(installtarget::kIncompleteMarker));
    return {};
}

void registerUserProfiles(const QString &targetPath)
{
    const QString launcherPath = QString(targetPath).replace(QLatin1Char('/'), QLatin1Char('\\'))
                                 + QStringLiteral("\\mirova_launcher.exe");
    // The listing names keys from their root; below the profile list they read "sid/valueName".
    const QString listPrefix = kProfileListKey.mid(1) + QLatin1Char('\\');
    const std::vector<platform::RegistryEntry> entries =
        platform::instance().listRegistry(kProfileListKey.toStdString());
    for (const platform::RegistryEntry &entry : entries) {
        const QString keyPath = QString::fromStdString(entry.keyPath);
        const QString valueName = QString::fromStdString(entry.valueName);
        const bool belowList = keyPath.startsWith(listPrefix, Qt::CaseInsensitive);
        const QString usr = belowList ? keyPath.mid(listPrefix.size())
                                                .replace(QLatin1Char('\\'), QLatin1Char('/'))
                                            + QLatin1Char('/') + valueName
                                      : valueName;
        LOG(INFO) << "usrs : " << usr.toStdString();
        // A value of the profile list key itself belongs to no profile.
        if (!belowList || !usr.contains(QLatin1String("ProfileImagePath")))
            continue;
        const QString value = entry.value.kind == platform::RegistryValue::Kind::Integer
                                  ? QString::number(entry.value.number)
                                  : QString::fromStdString(entry.value.text);
        if (!value.contains(QLatin1String("\\Users\\")))
            continue;
        LOG(INFO) << "value : " << value.toStdString();
        const QString sid = usr.left(usr.indexOf(QLatin1Char('/')));
        LOG(INFO) << "sid : " << sid.toStdString();
        // A profile whose user is not signed in has no hive loaded to take it: that is no fault
        // of the installation, which each user's own uninstall entry does not complete.
        if (!setRegistryValue(kUninstallKey.arg(QStringLiteral("\\HKEY_USERS\\") + sid),
                              QStringLiteral("DisplayIcon"), launcherPath, true))
            LOG(INFO) << "profile not written: " << sid.toStdString();
    }
}

bool setRegistryValue(const QString &keyPath, const QString &valueName, const QVariant &value, bool write)
{
    if (!write)
        return registry::remove(keyPath, valueName);
    const int type = value.userType();
    if (type == QMetaType::Int || type == QMetaType::UInt || type == QMetaType::LongLong
        || type == QMetaType::ULongLong)
        return registry::setInteger(keyPath, valueName, value.toLongLong());
    return registry::setText(keyPath, valueName, value.toString());
}

void copyDefaultContent(const InstallTarget &target)
{
    for (const QString &folder : {QStringLiteral("/content/m2"), QStringLiteral("/content/ext/33")}) {
        if (userfolders::linkOnTheWay(target.workSpacePath, target.workSpacePath + folder).isEmpty())
            QDir().mkpath(target.workSpacePath + folder);
    }
    for (const char *file : kDefaultContent) {
        const QString source = target.targetPath + QStringLiteral("/mirova_immerse/content/") + QLatin1String(file);
        const QString copy = target.workSpacePath + QStringLiteral("/content/") + QLatin1String(file);
        if (!userfolders::linkOnTheWay(target.workSpacePath, copy).isEmpty())
            continue;
        // QFile::copy never replaces an existing file: the user's own content stays.
        QFile::copy(source, copy);
    }
}

bool moveWebExtensions(const QString &targetPath, const QString &configPath)
{
    // Without a configuration folder the target would be "/extensions" at the root of the drive.
    if (configPath.isEmpty()) {
        LOG(INFO) << "no config path, web extensions stay";
        return true;
    }
    const QString to = configPath + QStringLiteral("/extensions");
    if (!userfolders::linkInConfiguration(configPath).isEmpty())
        return false;
    // The folder is the product's own and replaced as a whole; a link in its place is removed as
    // a name, and what it points to keeps its content.
    userfolders::removeTree(to);

    const QString from = targetPath + QStringLiteral("/web/extensions");
    QStringList files;
    collectFiles(from, files);

    const QDir source(from);
    bool allMoved = true;
    for (const QString &file : files) {
        LOG(INFO) << "file to rename: " << file.toStdString();
        // The same place relative to the extensions folder.
        const QString target = to + QLatin1Char('/') + source.relativeFilePath(file);
        LOG(INFO) << "new name : " << target.toStdString();
        QDir().mkpath(QFileInfo(target).path());
        if (!filecopy::moveWhole(file, target))
            allMoved = false;
    }
    // Only when nothing is left behind: a failed move keeps its file where it was.
    if (allMoved && source.exists())
        QDir(from).removeRecursively();
    if (!allMoved)
        LOG(INFO) << "web extensions not all moved";
    return allMoved;
}

}  // namespace registration
