// The installer's machine-wide run lock on Linux, between real processes: the probe program takes
// and holds the lock in a separate process (also as another account), is killed while holding it,
// or lets it go while this process waits.
#include <QtTest>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <memory>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "platform/platform.h"
#include "testsupport.h"

namespace {

platform::Platform &system()
{
    return platform::systemPlatform();
}

const char kLockFile[] = "/var/lock/mirova-installer.lock";

// Points the machine-wide folders (of this process and of the probes it starts) elsewhere while
// it lives.
class SystemRootOverride {
public:
    explicit SystemRootOverride(const QString &root) : old_(qgetenv("MIROVA_SYSTEM_ROOT"))
    {
        qputenv("MIROVA_SYSTEM_ROOT", root.toUtf8());
    }
    ~SystemRootOverride() { qputenv("MIROVA_SYSTEM_ROOT", old_); }

private:
    QByteArray old_;
};

class UmaskOverride {
public:
    explicit UmaskOverride(mode_t mask) : old_(::umask(mask)) {}
    ~UmaskOverride() { ::umask(old_); }

private:
    mode_t old_;
};

QString systemRoot()
{
    return qEnvironmentVariable("MIROVA_SYSTEM_ROOT");
}

mode_t modeOf(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : mode_t(-1);
}

// A probe process holding the lock ("lock 0 <hold>"); killed when the object goes, if still alive.
class Holder {
public:
    // prefix: a program and arguments that start the probe (e.g. setpriv to another account).
    explicit Holder(const QString &hold, const QStringList &prefix = {}, const QString &probe = testsupport::probe())
    {
        QStringList arguments = prefix;
        arguments << probe << "lock" << "0" << hold;
        const QString program = arguments.takeFirst();
        process_.start(program, arguments);
        if (!process_.waitForStarted(10000))
            return;
        while (!process_.canReadLine() && process_.state() == QProcess::Running)
            process_.waitForReadyRead(10000);
        holding_ = process_.readLine() == "acquired\n";
    }
    ~Holder()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    bool holding() const { return holding_; }
    QProcess &process() { return process_; }

private:
    QProcess process_;
    bool holding_ = false;
};

// Exit code of a probe that tries the lock once: 0 when it got it, 1 when it did not.
int probeTakes()
{
    return testsupport::run(testsupport::probe(), {"lock", "0"}).exitCode;
}

}  // namespace

class RunLockTest : public QObject {
    Q_OBJECT

private slots:
    void heldLockShutsOutEveryOtherTaker();
    void programsStartedByTheHolderDoNotKeepIt();
    void killedHolderLeavesTheLockFree();
    void waitEndsWhenTheHolderLetsGo();
    void lockFileIsOpenToEveryAccount();
    void onlyAPlainFileServesAsTheLock();
    void anotherAccountTakesPartInTheLock();

private:
    QTemporaryDir scratch_;
};

void RunLockTest::heldLockShutsOutEveryOtherTaker()
{
    auto lock = system().acquireRunLock(0);
    QVERIFY(lock);
    QVERIFY(QFileInfo(systemRoot() + kLockFile).isFile());

    // A second take in this process fails too, after waiting the time it was given.
    QElapsedTimer waited;
    waited.start();
    QVERIFY(!system().acquireRunLock(300));
    QVERIFY2(waited.elapsed() >= 290, qPrintable(QString::number(waited.elapsed())));
    QCOMPARE(probeTakes(), 1);

    lock.reset();
    QCOMPARE(probeTakes(), 0);
    // Let go by the probe's end as well: this process takes it again, and the second take fails.
    lock = system().acquireRunLock(0);
    QVERIFY(lock);
    QVERIFY(!system().acquireRunLock(0));
    QCOMPARE(probeTakes(), 1);
    lock.reset();
    QCOMPARE(probeTakes(), 0);
}

void RunLockTest::programsStartedByTheHolderDoNotKeepIt()
{
    // The installer starts the application at its end; that program lives on without the lock.
    auto lock = system().acquireRunLock(0);
    QVERIFY(lock);
    QProcess started;
    started.start("sleep", {"30"});
    QVERIFY(started.waitForStarted());
    lock.reset();
    const int taken = probeTakes();
    started.kill();
    started.waitForFinished();
    QCOMPARE(taken, 0);
}

void RunLockTest::killedHolderLeavesTheLockFree()
{
    Holder holder("hold");
    QVERIFY(holder.holding());
    QVERIFY(!system().acquireRunLock(0));
    QCOMPARE(probeTakes(), 1);

    QVERIFY(::kill(static_cast<pid_t>(holder.process().processId()), SIGKILL) == 0);
    QVERIFY(holder.process().waitForFinished());
    QCOMPARE(holder.process().exitStatus(), QProcess::CrashExit);
    QVERIFY(system().acquireRunLock(0));
}

void RunLockTest::waitEndsWhenTheHolderLetsGo()
{
    QElapsedTimer clock;
    clock.start();
    Holder holder("1500");
    QVERIFY(holder.holding());

    // Too short a wait ends without the lock, and no sooner than asked.
    QElapsedTimer waited;
    waited.start();
    QVERIFY(!system().acquireRunLock(200));
    QVERIFY2(waited.elapsed() >= 190, qPrintable(QString::number(waited.elapsed())));

    // A long enough one gets it soon after the holder ends, well before its end.
    waited.restart();
    auto lock = system().acquireRunLock(20000);
    QVERIFY(lock);
    QVERIFY2(clock.elapsed() >= 1400 && waited.elapsed() < 10000,
             qPrintable(QString("%1 ms after the start, %2 ms waited").arg(clock.elapsed()).arg(waited.elapsed())));
    QVERIFY(holder.process().waitForFinished());
    QCOMPARE(holder.process().exitCode(), 0);
    lock.reset();

    // A free lock is taken at once, however long the caller would wait.
    waited.restart();
    QVERIFY(system().acquireRunLock(20000));
    QVERIFY2(waited.elapsed() < 1000, qPrintable(QString::number(waited.elapsed())));
}

void RunLockTest::lockFileIsOpenToEveryAccount()
{
    // A fresh system root: the folders and the file are made by this call, under a umask that
    // would keep every other account out.
    const QString root = scratch_.path() + "/modes";
    SystemRootOverride override(root);
    UmaskOverride mask(077);
    auto lock = system().acquireRunLock(0);
    QVERIFY(lock);
    QCOMPARE(modeOf(root + kLockFile), mode_t(0666));
    QCOMPARE(modeOf(root + "/var/lock"), mode_t(01777));
    QCOMPARE(modeOf(root + "/var"), mode_t(0755));
    QCOMPARE(modeOf(root), mode_t(0755));

    // A lock file made by someone else keeps its mode: the lock never widens rights on a file it
    // did not make.
    lock.reset();
    QVERIFY(QFile::remove(root + kLockFile));
    QVERIFY(testsupport::writeAll(root + kLockFile, ""));
    QVERIFY(::chmod(QFile::encodeName(root + kLockFile).constData(), 0600) == 0);
    QVERIFY(system().acquireRunLock(0));
    QCOMPARE(modeOf(root + kLockFile), mode_t(0600));
}

void RunLockTest::onlyAPlainFileServesAsTheLock()
{
    const QString root = scratch_.path() + "/planted";
    SystemRootOverride override(root);
    QVERIFY(QDir().mkpath(root + "/var/lock"));
    const QString lockFile = root + kLockFile;

    // A symbolic link in the file's place is never followed: neither a missing target is made nor
    // an existing one locked or changed.
    const QString missing = scratch_.path() + "/planted-missing";
    QVERIFY(QFile::link(missing, lockFile));
    QVERIFY(!system().acquireRunLock(0));
    QVERIFY(!QFileInfo::exists(missing));
    QVERIFY(QFile::remove(lockFile));

    const QString existing = scratch_.path() + "/planted-existing";
    QVERIFY(testsupport::writeAll(existing, "keep"));
    QVERIFY(::chmod(QFile::encodeName(existing).constData(), 0600) == 0);
    QVERIFY(QFile::link(existing, lockFile));
    QVERIFY(!system().acquireRunLock(0));
    QCOMPARE(modeOf(existing), mode_t(0600));
    QCOMPARE(testsupport::readAll(existing), QByteArray("keep"));
    QVERIFY(QFile::remove(lockFile));

    // Neither a folder nor a named pipe in its place.
    QVERIFY(QDir().mkdir(lockFile));
    QVERIFY(!system().acquireRunLock(0));
    QVERIFY(QDir().rmdir(lockFile));
    QVERIFY(::mkfifo(QFile::encodeName(lockFile).constData(), 0666) == 0);
    QVERIFY(!system().acquireRunLock(0));
    QVERIFY(QFile::remove(lockFile));

    // With the way clear, the lock works.
    QVERIFY(system().acquireRunLock(0));
}

void RunLockTest::anotherAccountTakesPartInTheLock()
{
    if (!testsupport::canSwitchToNobody())
        QSKIP("needs root with the set-uid right to run the probe as another account");
    testsupport::SharedFolder shared;
    QVERIFY(shared.isValid());
    const QString root = shared.path() + "/system";
    SystemRootOverride override(root);
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QStringList asNobody = {"setpriv", QString("--reuid=%1").arg(testsupport::kNobody),
                                  QString("--regid=%1").arg(testsupport::kNobody), "--clear-groups", "--"};
    // Both accounts make what they make under a umask that would keep everyone else out.
    UmaskOverride mask(077);

    {
        // Made and held by root: the other account is shut out, then takes it once root lets go.
        auto lock = system().acquireRunLock(0);
        QVERIFY(lock);
        QCOMPARE(testsupport::runProbeAsNobody(shared, {"lock", "0"}, environment).exitCode, 1);
        lock.reset();
        QCOMPARE(testsupport::runProbeAsNobody(shared, {"lock", "0"}, environment).exitCode, 0);
    }
    {
        // Held by the other account: root is shut out until it ends.
        Holder holder("hold", asNobody, shared.probe());
        QVERIFY(holder.holding());
        QVERIFY(!system().acquireRunLock(0));
        holder.process().kill();
        QVERIFY(holder.process().waitForFinished());
        QVERIFY(system().acquireRunLock(0));
    }
    {
        // The other account comes first and makes the file; root and it then share it.
        QVERIFY(QFile::remove(root + kLockFile));
        QCOMPARE(testsupport::runProbeAsNobody(shared, {"lock", "0"}, environment).exitCode, 0);
        QCOMPARE(QFileInfo(root + kLockFile).ownerId(), uint(testsupport::kNobody));
        QCOMPARE(modeOf(root + kLockFile), mode_t(0666));
        auto lock = system().acquireRunLock(0);
        QVERIFY(lock);
        QCOMPARE(testsupport::runProbeAsNobody(shared, {"lock", "0"}, environment).exitCode, 1);
    }
}

QTEST_GUILESS_MAIN(RunLockTest)
#include "tst_runlock.moc"
