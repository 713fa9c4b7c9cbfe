#pragma once

// Shared helpers of the platform tests: running a program and collecting what it prints, a
// folder that an unprivileged account can reach (the isolated TMPDIR is private to root), and
// running the probe program as that account.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <unistd.h>

namespace testsupport {

struct Run {
    int exitCode = -1;
    QString out;
};

inline Run run(const QString &program, const QStringList &arguments,
               const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, arguments);
    Run result;
    if (!process.waitForStarted(10000) || !process.waitForFinished(60000))
        return result;
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    return result;
}

inline QString probe()
{
    return qEnvironmentVariable("PLATFORM_PROBE");
}

// The uid and gid of the unprivileged account the tests switch to ("nobody").
constexpr int kNobody = 65534;

// A folder below /tmp that every account can enter, removed with its content at the end,
// holding a copy of the probe program that every account can run.
class SharedFolder {
public:
    SharedFolder() : dir_(QStringLiteral("/tmp/mirova-platform-XXXXXX"))
    {
        QFile::setPermissions(dir_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                              | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                                              | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                              | QFileDevice::ExeOther);
        QFile::copy(testsupport::probe(), probe());
    }
    bool isValid() const { return dir_.isValid() && QFile::exists(probe()); }
    QString path() const { return dir_.path(); }
    QString probe() const { return dir_.path() + "/platform_probe"; }

private:
    QTemporaryDir dir_;
};

// Runs the probe copy in folder as "nobody" (setpriv) with the given environment.
inline Run runProbeAsNobody(const SharedFolder &folder, const QStringList &arguments,
                            const QProcessEnvironment &environment)
{
    QStringList full = {QStringLiteral("--reuid=%1").arg(kNobody), QStringLiteral("--regid=%1").arg(kNobody),
                        QStringLiteral("--clear-groups"), QStringLiteral("--"), folder.probe()};
    full += arguments;
    return run(QStringLiteral("setpriv"), full, environment);
}

inline bool isRoot()
{
    return ::geteuid() == 0;
}

// True when this process may switch to "nobody" (root with the set-uid right; a container can
// withhold it).
inline bool canSwitchToNobody()
{
    return isRoot()
        && run(QStringLiteral("setpriv"), {QStringLiteral("--reuid=%1").arg(kNobody), QStringLiteral("--regid=%1").arg(kNobody),
                                           QStringLiteral("--clear-groups"), QStringLiteral("--"), QStringLiteral("true")})
                   .exitCode == 0;
}

// Mounts a tmpfs of the given size at path; false when this machine does not allow it (not root,
// or a container without the mount right).
inline bool mountTmpfs(const QString &path, const QString &size)
{
    return isRoot()
        && run(QStringLiteral("mount"), {"-t", "tmpfs", "-o", "size=" + size, "tmpfs", path}).exitCode == 0;
}

inline void unmount(const QString &path)
{
    run(QStringLiteral("umount"), {path});
}

inline QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Names in folder other than the expected ones (left-over temporary files).
inline QStringList entriesExcept(const QString &folder, const QStringList &expected)
{
    QStringList extra;
    for (const QString &name : QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (!expected.contains(name))
            extra << name;
    }
    return extra;
}

}  // namespace testsupport
