#pragma once

// Shared pieces of the registration and user-configuration tests: a sandbox that points the
// platform layer's folders and registry store at a fresh temporary folder, an installed sample
// tree, and access to the window's run state.

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "window/mainwindow.h"

class MainWindowTestAccess
{
public:
    explicit MainWindowTestAccess(MainWindow &window) : w(window) {}
    QString &targetPath() { return w.mTargetPath; }
    QString &workSpacePath() { return w.mWorkSpacePath; }
    QString &configPath() { return w.mConfigPath; }
    bool &currentUserOnly() { return w.mCurrentUserOnly; }
    bool &freshInstall() { return w.mFreshInstall; }
    bool &workSpaceChosen() { return w.mWorkSpaceChosen; }

private:
    MainWindow &w;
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
