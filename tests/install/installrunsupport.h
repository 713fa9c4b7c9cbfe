#pragma once

// Shared pieces of the install-run tests: access to the window's run state, the sample package
// built by tools/samplepackage, and child runs of the test program itself ("scenarios") for
// the paths that end the process (fatal message, hand-off, launch).

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QThread>
#include <QtTest>

#include "window/mainwindow.h"


namespace installtest {

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(content) == content.size();
}

// Relative paths of every file below folder, sorted.
inline QStringList filesBelow(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(folder).relativeFilePath(it.next()));
    files.sort();
    return files;
}

inline int freePort()
{
    QTcpServer server;
    return server.listen(QHostAddress::LocalHost, 0) ? server.serverPort() : 0;
}

inline bool run(const QString &program, const QStringList &arguments, QByteArray *output = nullptr,
                int timeoutMs = 120000)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    const bool finished = process.waitForFinished(timeoutMs);
    if (output)
        *output = process.readAll();
    return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Waits (up to 10 s) until no sample launcher runs any more: one that is still ending when the
// next child installer starts would make it stop with "Mirova Render is running".
inline bool waitUntilNoLauncherRuns()
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        bool running = false;
        for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget().endsWith(QLatin1String("/mirova_launcher.exe")))
                running = true;
        }
        if (!running)
            return true;
        QThread::msleep(100);
    }
    return false;
}

// The environment of one child run: its own HOME, XDG folders, temporary folder and system
// root below root, and every service endpoint on a closed loopback port unless set.
inline QProcessEnvironment isolatedEnvironment(const QString &root)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString home = root + QStringLiteral("/home");
    for (const QString &folder : {home, root + QStringLiteral("/tmp"), root + QStringLiteral("/system")})
        QDir().mkpath(folder);
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("TMPDIR"), root + QStringLiteral("/tmp"));
    env.insert(QStringLiteral("MIROVA_SYSTEM_ROOT"), root + QStringLiteral("/system"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("MIROVA_RELEASE_URL"), QStringLiteral("http://127.0.0.1:9/fusion-api"));
    env.insert(QStringLiteral("MIROVA_GA_URL"), QStringLiteral("http://127.0.0.1:9/mp/collect"));
    env.insert(QStringLiteral("MIROVA_TRACKING_URL"), QStringLiteral("http://127.0.0.1:9/sa"));
    return env;
}

struct ChildResult {
    bool finished = false;
    int exitCode = -1;
    QByteArray out;  // standard output: the scenario's report lines
    QByteArray err;  // standard error: glog lines (no file log in a child) and debug output

    // The value of the report line "KEY: value", empty when absent.
    QByteArray report(const QByteArray &key) const
    {
        for (const QByteArray &line : out.split('\n')) {
            if (line.startsWith(key + ": "))
                return line.mid(key.size() + 2);
        }
        return {};
    }
};

inline ChildResult runChild(const QString &program, const QStringList &arguments,
                            const QProcessEnvironment &env, int timeoutMs = 180000)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    ChildResult result;
    result.finished = process.waitForFinished(timeoutMs);
    if (!result.finished) {
        process.kill();
        process.waitForFinished(5000);
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

}  // namespace installtest
