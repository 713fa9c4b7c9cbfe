#pragma once

// Shared pieces of the registration and user-configuration tests: a sandbox that points the
// platform layer's folders and registry store at a fresh temporary folder, an installed sample
// tree, and access to the window's run state.

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "platform/platform.h"
#include "window/mainwindow.h"


// The real platform of this system, except that it sees no running processes: tests running
// beside these ones (CTest runs several at once) may start the sample launcher, and the window's
// constructor would then stop at its "application running" message.
class QuietSystemPlatform : public platform::Platform
{
public:
    std::optional<std::vector<std::string>> commandLineArguments() const override { return real().commandLineArguments(); }
    std::vector<platform::ProcessEntry> processes() const override { return {}; }
    std::string knownFolder(platform::KnownFolder folder) const override { return real().knownFolder(folder); }
    std::string tempFolder() const override { return real().tempFolder(); }
    std::vector<std::string> driveRoots() const override { return real().driveRoots(); }
    std::int64_t freeBytes(const std::string &root) const override { return real().freeBytes(root); }
    platform::DriveType driveType(const std::string &root) const override { return real().driveType(root); }
    std::optional<platform::RegistryValue> readRegistry(const std::string &keyPath,
                                                        const std::string &valueName) const override
    {
        return real().readRegistry(keyPath, valueName);
    }
    bool writeRegistry(const std::string &keyPath, const std::string &valueName,
                       const platform::RegistryValue &value) override
    {
        return real().writeRegistry(keyPath, valueName, value);
    }
    bool removeRegistryValue(const std::string &keyPath, const std::string &valueName) override
    {
        return real().removeRegistryValue(keyPath, valueName);
    }
    std::vector<std::string> registrySubkeys(const std::string &keyPath) const override
    {
        return real().registrySubkeys(keyPath);
    }
    std::vector<platform::RegistryEntry> listRegistry(const std::string &keyPath) const override
    {
        return real().listRegistry(keyPath);
    }
    void notifyAssociationsChanged(bool idList) override { real().notifyAssociationsChanged(idList); }
    std::uint32_t startElevated(const std::string &program, const std::string &parameters) override
    {
        return real().startElevated(program, parameters);
    }
    platform::LaunchResult startAsDesktopUser(const std::string &program) override
    {
        return real().startAsDesktopUser(program);
    }
    bool registerLibrary(const std::string &path, bool *hadExport) override
    {
        return real().registerLibrary(path, hadExport);
    }
    std::string fileVersion(const std::string &path) const override { return real().fileVersion(path); }
    platform::RunLockResult acquireRunLock(unsigned waitMs) override { return real().acquireRunLock(waitMs); }
    bool hasAdministratorRights() const override { return real().hasAdministratorRights(); }
    bool createShortcut(const std::string &target, const std::string &linkPath) override
    {
        return real().createShortcut(target, linkPath);
    }

private:
    static platform::Platform &real() { return platform::systemPlatform(); }
};

// Puts a platform in place for the life of this object and then the one that was there before.
class PlatformSwap
{
public:
    explicit PlatformSwap(platform::Platform &replacement) : mPrevious(platform::instance())
    {
        platform::setInstance(&replacement);
    }
    ~PlatformSwap() { platform::setInstance(&mPrevious); }

private:
    platform::Platform &mPrevious;
};

// Every folder and registry hive the Linux platform derives from the environment lives below one
// temporary folder for the life of this object.
class Sandbox
{
public:
    Sandbox()
    {
        const QString home = path("home");
        QDir().mkpath(home);
        QDir().mkpath(path("system"));
        qputenv("HOME", home.toUtf8());
        qputenv("XDG_CONFIG_HOME", (home + "/.config").toUtf8());
        qputenv("XDG_DATA_HOME", (home + "/.local/share").toUtf8());
        qputenv("MIROVA_SYSTEM_ROOT", path("system").toUtf8());
    }
    QString path(const QString &relative) const { return mDir.path() + "/" + relative; }

private:
    QTemporaryDir mDir;
};

inline void writeTextFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    file.write(content);
}

inline QByteArray readTextFile(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// The part of an installed application tree that registration and configuration read. A null
// version leaves "Version/InstallerVersion" out of config.ini.
inline void makeInstalledTree(const QString &target, const QString &version,
                              const QByteArray &usrIni = "[libPath]\nDir=\n[AssetMig]\nMig=0\n")
{
    writeTextFile(target + "/mirova_launcher.exe", "launcher");
    writeTextFile(target + "/Uninstall.exe", "uninstaller");
    writeTextFile(target + "/icons/mra.ico", "icon");
    writeTextFile(target + "/icons/document.ico", "icon");
    writeTextFile(target + "/config.ini", version.isNull()
                                              ? QByteArray("[Render]\nQuality=high\n")
                                              : "[Version]\nInstallerVersion=" + version.toUtf8() + "\n");
    writeTextFile(target + "/usr/usr.ini", usrIni);
}

// The keys of an INI file that equal key without regard to letter case, as Qt's own
// (case-sensitive) reader lists them.
inline QStringList spellingsOf(const QString &iniPath, const QString &key)
{
    QStringList found;
    for (const QString &candidate : QSettings(iniPath, QSettings::IniFormat).allKeys()) {
        if (candidate.compare(key, Qt::CaseInsensitive) == 0)
            found.append(candidate);
    }
    return found;
}
