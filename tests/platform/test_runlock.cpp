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
        holding_ = process_.readLine().startsWith("acquired");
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

// The lock this process took within waitMs; nullptr when it did not get it.
std::unique_ptr<platform::RunLock> take(unsigned waitMs)
{
    return system().acquireRunLock(waitMs).lock;
}

// Whether a take within waitMs finds the lock held by another run (not unusable).
bool held(unsigned waitMs)
{
    return system().acquireRunLock(waitMs).status == platform::RunLockStatus::Held;
}

// Exit code of a probe that tries the lock once: 0 when it got it, 1 when it is held, 3 when it
// cannot be used.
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
    void unusableLockIsNamedAndReplacedByAnAdministrator_data();
    void unusableLockIsNamedAndReplacedByAnAdministrator();
    void heldLockIsNeverReplaced();
    void anotherAccountTakesPartInTheLock();

private:
    QTemporaryDir scratch_;
};

void RunLockTest::heldLockShutsOutEveryOtherTaker()
{
    auto lock = take(0);
    QVERIFY(lock);
    QVERIFY(QFileInfo(systemRoot() + kLockFile).isFile());

    // A second take in this process fails too, after waiting the time it was given.
    QElapsedTimer waited;
    waited.start();
    QVERIFY(held(300));
    QVERIFY2(waited.elapsed() >= 290, qPrintable(QString::number(waited.elapsed())));
    QCOMPARE(probeTakes(), 1);

    lock.reset();
    QCOMPARE(probeTakes(), 0);
    // Let go by the probe's end as well: this process takes it again, and the second take fails.
    lock = take(0);
    QVERIFY(lock);
    QVERIFY(held(0));
    QCOMPARE(probeTakes(), 1);
    lock.reset();
    QCOMPARE(probeTakes(), 0);
}

void RunLockTest::programsStartedByTheHolderDoNotKeepIt()
{
    // The installer starts the application at its end; that program lives on without the lock.
    auto lock = take(0);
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
    QVERIFY(held(0));
    QCOMPARE(probeTakes(), 1);

    QVERIFY(::kill(static_cast<pid_t>(holder.process().processId()), SIGKILL) == 0);
    QVERIFY(holder.process().waitForFinished());
    QCOMPARE(holder.process().exitStatus(), QProcess::CrashExit);
    QVERIFY(take(0));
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
    QVERIFY(held(200));
    QVERIFY2(waited.elapsed() >= 190, qPrintable(QString::number(waited.elapsed())));

    // A long enough one gets it soon after the holder ends, well before its end.
    waited.restart();
    auto lock = take(20000);
    QVERIFY(lock);
    QVERIFY2(clock.elapsed() >= 1400 && waited.elapsed() < 10000,
             qPrintable(QString("%1 ms after the start, %2 ms waited").arg(clock.elapsed()).arg(waited.elapsed())));
    QVERIFY(holder.process().waitForFinished());
    QCOMPARE(holder.process().exitCode(), 0);
    lock.reset();

    // A free lock is taken at once, however long the caller would wait.
    waited.restart();
    QVERIFY(take(20000));
    QVERIFY2(waited.elapsed() < 1000, qPrintable(QString::number(waited.elapsed())));
}

void RunLockTest::lockFileIsOpenToEveryAccount()
{
    // A fresh system root: the folders and the file are made by this call, under a umask that
    // would keep every other account out.
    const QString root = scratch_.path() + "/modes";
    SystemRootOverride override(root);
    UmaskOverride mask(077);
    auto lock = take(0);
    QVERIFY(lock);
    QCOMPARE(modeOf(root + kLockFile), mode_t(0666));
    QCOMPARE(modeOf(root + "/var/lock"), mode_t(01777));
    QCOMPARE(modeOf(root + "/var"), mode_t(0755));
    QCOMPARE(modeOf(root), mode_t(0755));

    // A lock file made by someone else keeps its mode: the lock never widens rights on a file it
    // did not make. An administrator's run gives the name to a file of its own instead, which
    // every account may open.
    lock.reset();
    QVERIFY(QFile::remove(root + kLockFile));
    QVERIFY(testsupport::writeAll(root + kLockFile, ""));
    QVERIFY(::chmod(QFile::encodeName(root + kLockFile).constData(), 0600) == 0);
    const QString planted = root + "/planted-lock";
    QVERIFY(::link(QFile::encodeName(root + kLockFile).constData(), QFile::encodeName(planted).constData()) == 0);
    QVERIFY(take(0));
    QCOMPARE(modeOf(planted), mode_t(0600));
    QCOMPARE(modeOf(root + kLockFile), mode_t(0666));
}

void RunLockTest::unusableLockIsNamedAndReplacedByAnAdministrator_data()
{
    QTest::addColumn<QString>("planted");
    QTest::addColumn<QString>("reason");  // what the refusal names
    QTest::newRow("symbolic link to a missing file") << "link to missing" << "a symbolic link";
    QTest::newRow("symbolic link to a file") << "link to file" << "a symbolic link";
    QTest::newRow("empty folder") << "folder" << "a folder";
    QTest::newRow("folder with content") << "full folder" << "a folder";
    QTest::newRow("named pipe") << "pipe" << "a named pipe";
    QTest::newRow("file only its owner may open") << "private file" << "has mode 0600";
}

void RunLockTest::unusableLockIsNamedAndReplacedByAnAdministrator()
{
    QFETCH(QString, planted);
    QFETCH(QString, reason);
    if (!testsupport::canSwitchToNobody())
        QSKIP("needs root with the set-uid right to run the probe as another account");
    testsupport::SharedFolder shared;
    QVERIFY(shared.isValid());
    const QString root = shared.path() + "/system";
    SystemRootOverride override(root);
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QVERIFY(QDir().mkpath(root + "/var/lock"));
    QVERIFY(::chmod(QFile::encodeName(root + "/var/lock").constData(), 01777) == 0);
    const QString lockFile = root + kLockFile;
    const QByteArray lockName = QFile::encodeName(lockFile);

    // GIVEN something of another account in the lock file's place; the lock folder is sticky, so
    // no ordinary account but its owner may take it away.
    constexpr uid_t kOther = 4242;
    const QString target = shared.path() + "/target";
    if (planted == "link to missing") {
        QVERIFY(QFile::link(target, lockFile));
    } else if (planted == "link to file") {
        QVERIFY(testsupport::writeAll(target, "keep"));
        QVERIFY(::chmod(QFile::encodeName(target).constData(), 0600) == 0);
        QVERIFY(::chown(QFile::encodeName(target).constData(), kOther, kOther) == 0);
        QVERIFY(QFile::link(target, lockFile));
    } else if (planted == "folder" || planted == "full folder") {
        QVERIFY(QDir().mkdir(lockFile));
        if (planted == "full folder")
            QVERIFY(testsupport::writeAll(lockFile + "/inside", "data"));
    } else if (planted == "pipe") {
        QVERIFY(::mkfifo(lockName.constData(), 0666) == 0);
    } else {
        QVERIFY(testsupport::writeAll(lockFile, ""));
        QVERIFY(::chmod(lockName.constData(), 0600) == 0);
    }
    QVERIFY(::lchown(lockName.constData(), kOther, kOther) == 0);
    const QString targetBefore = QFileInfo::exists(target) ? QString::fromUtf8(testsupport::readAll(target)) : "missing";

    // WHEN an ordinary account's run meets it, THEN it hears that the lock cannot be used, with
    // the reason, not that another installation holds it.
    const auto ordinary = testsupport::runProbeAsNobody(shared, {"lock", "0"}, environment);
    QVERIFY2(ordinary.exitCode == 3 && ordinary.out.startsWith("unusable\t") && ordinary.out.contains(reason),
             qPrintable(QString("exit %1: %2").arg(ordinary.exitCode).arg(ordinary.out)));

    // WHEN an administrator's run meets it, THEN it puts a lock file of its own in its place that
    // every account may open, and follows no link: a link's target is neither made nor changed.
    auto taken = system().acquireRunLock(0);
    QVERIFY2(taken.status == platform::RunLockStatus::Acquired && taken.lock,
             qPrintable(QString::fromStdString(taken.detail)));
    QVERIFY2(QString::fromStdString(taken.detail).startsWith("replaced"), qPrintable(QString::fromStdString(taken.detail)));
    struct stat info {};
    QVERIFY(::lstat(lockName.constData(), &info) == 0);
    QVERIFY(S_ISREG(info.st_mode));
    QCOMPARE(info.st_uid, uid_t(0));
    QCOMPARE(info.st_mode & 07777, mode_t(0666));
    QCOMPARE(QFileInfo::exists(target) ? QString::fromUtf8(testsupport::readAll(target)) : "missing", targetBefore);
    if (planted == "link to file")
        QCOMPARE(modeOf(target), mode_t(0600));
    // Another account's folder is never emptied: with content it stays beside the lock, aside.
    const QStringList aside = QDir(root + "/var/lock").entryList({"mirova-installer.lock.unusable-*"},
                                                                 QDir::AllEntries | QDir::Hidden | QDir::System);
    if (planted == "full folder") {
        QCOMPARE(aside.size(), 1);
        QCOMPARE(testsupport::readAll(root + "/var/lock/" + aside.first() + "/inside"), QByteArray("data"));
    } else {
        QCOMPARE(aside, QStringList());
    }

    // The new lock works for both accounts.
    QCOMPARE(testsupport::runProbeAsNobody(shared, {"lock", "0"}, environment).exitCode, 1);
    taken.lock.reset();
    QCOMPARE(testsupport::runProbeAsNobody(shared, {"lock", "0"}, environment).exitCode, 0);
}

void RunLockTest::heldLockIsNeverReplaced()
{
    if (!testsupport::canSwitchToNobody())
        QSKIP("needs root with the set-uid right to run the probe as another account");
    testsupport::SharedFolder shared;
    QVERIFY(shared.isValid());
    const QString root = shared.path() + "/system";
    SystemRootOverride override(root);
    const QStringList asNobody = {"setpriv", QString("--reuid=%1").arg(testsupport::kNobody),
                                  QString("--regid=%1").arg(testsupport::kNobody), "--clear-groups", "--"};
    // GIVEN a lock file that another account made (an administrator's run would replace it) and
    // that account's run holding it.
    QVERIFY(QDir().mkpath(root + "/var/lock"));
    QVERIFY(::chmod(QFile::encodeName(root + "/var/lock").constData(), 01777) == 0);
    UmaskOverride mask(077);
    Holder holder("hold", asNobody, shared.probe());
    QVERIFY(holder.holding());
    struct stat before {};
    QVERIFY(::lstat(QFile::encodeName(root + kLockFile).constData(), &before) == 0);
    QCOMPARE(before.st_uid, uid_t(testsupport::kNobody));

    // WHEN an administrator's run comes, THEN it waits like any other: a new file under the name
    // would let two runs hold the lock at once.
    QVERIFY(held(0));
    struct stat after {};
    QVERIFY(::lstat(QFile::encodeName(root + kLockFile).constData(), &after) == 0);
    QCOMPARE(after.st_ino, before.st_ino);

    // Once free, it is replaced by the administrator's own.
    holder.process().kill();
    QVERIFY(holder.process().waitForFinished());
    auto taken = system().acquireRunLock(0);
    QVERIFY(taken.status == platform::RunLockStatus::Acquired);
    QVERIFY2(QString::fromStdString(taken.detail).contains("a file of account 65534 with mode 0666"),
             qPrintable(QString::fromStdString(taken.detail)));
    QCOMPARE(QFileInfo(root + kLockFile).ownerId(), 0u);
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
        auto lock = take(0);
        QVERIFY(lock);
        QCOMPARE(testsupport::runProbeAsNobody(shared, {"lock", "0"}, environment).exitCode, 1);
        lock.reset();
        QCOMPARE(testsupport::runProbeAsNobody(shared, {"lock", "0"}, environment).exitCode, 0);
    }
    {
        // Held by the other account: root is shut out until it ends.
        Holder holder("hold", asNobody, shared.probe());
        QVERIFY(holder.holding());
        QVERIFY(held(0));
        holder.process().kill();
        QVERIFY(holder.process().waitForFinished());
        QVERIFY(take(0));
    }
    {
        // The other account comes first and makes the file; root and it then share the lock
        // (root under a file of its own, which the other account cannot take away).
        QVERIFY(QFile::remove(root + kLockFile));
        QCOMPARE(testsupport::runProbeAsNobody(shared, {"lock", "0"}, environment).exitCode, 0);
        QCOMPARE(QFileInfo(root + kLockFile).ownerId(), uint(testsupport::kNobody));
        QCOMPARE(modeOf(root + kLockFile), mode_t(0666));
        auto lock = take(0);
        QVERIFY(lock);
        QCOMPARE(QFileInfo(root + kLockFile).ownerId(), 0u);
        QCOMPARE(testsupport::runProbeAsNobody(shared, {"lock", "0"}, environment).exitCode, 1);
        lock.reset();
        QCOMPARE(testsupport::runProbeAsNobody(shared, {"lock", "0"}, environment).exitCode, 0);
    }
}

QTEST_GUILESS_MAIN(RunLockTest)
#include "test_runlock.moc"
