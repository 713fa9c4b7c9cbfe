// The Linux platform against the real system: /proc (processes, own arguments), statvfs and the
// mount table, the known folders from the environment, elevated and desktop-user starts of real
// programs, a real self-registering shared library, and shortcut links.
#include <QtTest>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/linux/commandline.h"
#include "platform/linux/linuxdrives.h"
#include "platform/linux/linuxprocesses.h"
#include "platform/platform.h"
#include "testsupport.h"

using platform::DriveType;
using platform::KnownFolder;

Q_DECLARE_METATYPE(KnownFolder)

namespace {

platform::Platform &system()
{
    return platform::systemPlatform();
}

QStringList toQt(const std::vector<std::string> &items)
{
    QStringList list;
    for (const std::string &item : items)
        list << QString::fromStdString(item);
    return list;
}

bool writeScript(const QString &path, const QByteArray &body)
{
    if (!testsupport::writeAll(path, "#!/bin/sh\n" + body))
        return false;
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                           | QFileDevice::ReadOther | QFileDevice::ExeOther);
}

// Waits until path exists with some content (a detached program writes it), at most ~10 s.
QByteArray waitForFile(const QString &path)
{
    for (int i = 0; i < 500; ++i) {
        const QByteArray content = testsupport::readAll(path);
        if (content.endsWith('\n'))
            return content;
        QThread::msleep(20);
    }
    return {};
}

class EnvironmentOverride {
public:
    EnvironmentOverride(const char *name, const QByteArray &value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~EnvironmentOverride()
    {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    const char *name_;
    bool had_;
    QByteArray old_;
};

}  // namespace

class LinuxSystemTest : public QObject {
    Q_OBJECT

private slots:
    void processFoundByFullFileName();
    void processThatEndsDuringTheListIsLeftOut();
    void processOfAnotherAccountIsToldApart();
    void ownArgumentsArriveUnchanged();
    void argumentsThatAreNotUtf8AreRefused();
    void freeBytesMatchesDf();
    void rootsOfOneVolumeReportOneFigureDuringAWalk();
    void rootAndMountedFileSystems();
    void knownFolders_data();
    void knownFolders();
    void temporaryFolder_data();
    void temporaryFolder();
    void windowsParameterSplitting_data();
    void windowsParameterSplitting();
    void elevatedStartPassesFourArguments();
    void elevatedStartAsRootNeedsNoConsent();
    void elevationOutcomes_data();
    void elevationOutcomes();
    void desktopUserStartIsDetached();
    void desktopUserStartDropsRootRights();
    void rootWithoutDesktopUserStartsNothing_data();
    void rootWithoutDesktopUserStartsNothing();
    void registerLibraryCallsTheExport();
    void shortcutLinks();
    void associationRefreshIsRecorded();

private:
    QTemporaryDir scratch_;
};

void LinuxSystemTest::processFoundByFullFileName()
{
    // Names longer than the kernel's 15-character short name must come back whole.
    for (const QString &name : {QString("mirova_launcher.exe"), QString("InstallWizard_v2.6.1 setup.exe")}) {
        const QString copy = scratch_.path() + "/" + name;
        QVERIFY(QFile::copy("/bin/sleep", copy));
        QVERIFY(QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        QProcess running;
        running.start(copy, {"30"});
        QVERIFY(running.waitForStarted());
        const auto pid = static_cast<std::uint32_t>(running.processId());

        bool found = false;
        for (const platform::ProcessEntry &entry : system().processes())
            found = found || (entry.pid == pid && entry.exeName == name.toStdString());
        running.kill();
        running.waitForFinished();
        QVERIFY2(found, qPrintable(name));
    }
    // The list holds this process too, under its own file name.
    bool self = false;
    for (const platform::ProcessEntry &entry : system().processes())
        self = self || (entry.pid == static_cast<std::uint32_t>(::getpid()) && entry.exeName == "test_linuxsystem");
    QVERIFY(self);
}

void LinuxSystemTest::processThatEndsDuringTheListIsLeftOut()
{
    // An ordinary account cannot read the executable link of another account's process, so the
    // list reads its command line: a process that ends between the open and the read makes the
    // read fail (ESRCH). The same state on purpose: a child's command line is opened, the child
    // is reaped, and the open file is read again through /proc/self/fd.
    const pid_t child = ::fork();
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    QVERIFY(child > 0);
    const QByteArray cmdline = "/proc/" + QByteArray::number(child) + "/cmdline";
    const int descriptor = ::open(cmdline.constData(), O_RDONLY | O_CLOEXEC);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    QVERIFY(descriptor >= 0);
    const std::string ended = "/proc/self/fd/" + std::to_string(descriptor);
    QVERIFY(!platform::readProcessFile(ended));
    ::close(descriptor);

    // Any other file that opens but cannot be read reads as nothing as well (a folder: EISDIR).
    QVERIFY(!platform::readProcessFile(scratch_.path().toStdString()));
    QVERIFY(!platform::readProcessFile("/proc/no-such-process/cmdline"));
    // A live process's command line still reads whole.
    const auto own = platform::readProcessFile("/proc/self/cmdline");
    QVERIFY(own);
    QVERIFY(QByteArray::fromStdString(own->substr(0, own->find('\0'))).endsWith("test_linuxsystem"));
}

void LinuxSystemTest::processOfAnotherAccountIsToldApart()
{
    // Any account can name a program like the launcher: the list tells whose process it is, and
    // where its executable lies when that can be read (root reads every link).
    if (!testsupport::canSwitchToNobody())
        QSKIP("needs root with the set-uid right to run a process as another account");
    testsupport::SharedFolder shared;
    const QString copy = shared.path() + "/mirova_launcher.exe";
    QVERIFY(QFile::copy("/bin/sleep", copy));
    QVERIFY(QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                            | QFileDevice::ExeOther));
    QProcess other;
    other.start("setpriv", {QStringLiteral("--reuid=%1").arg(testsupport::kNobody),
                            QStringLiteral("--regid=%1").arg(testsupport::kNobody), "--clear-groups", "--", copy, "30"});
    QVERIFY(other.waitForStarted());
    const auto pid = static_cast<std::uint32_t>(other.processId());
    // setpriv becomes the program: wait until the process runs the copy as nobody.
    std::optional<platform::ProcessEntry> seen;
    for (int i = 0; i < 500 && !seen; ++i) {
        for (const platform::ProcessEntry &entry : system().processes()) {
            if (entry.pid == pid && entry.exeName == "mirova_launcher.exe")
                seen = entry;
        }
        if (!seen)
            QThread::msleep(10);
    }
    other.kill();
    other.waitForFinished();
    QVERIFY(seen);
    QVERIFY(!seen->sameAccount);
    QCOMPARE(QString::fromStdString(seen->exePath), copy);

    // This process is its own account's, with its executable's full path.
    bool self = false;
    for (const platform::ProcessEntry &entry : system().processes()) {
        if (entry.pid == static_cast<std::uint32_t>(::getpid())) {
            self = entry.sameAccount
                && QString::fromStdString(entry.exePath) == QCoreApplication::applicationFilePath();
        }
    }
    QVERIFY(self);
}

void LinuxSystemTest::ownArgumentsArriveUnchanged()
{
    const QStringList arguments = {"C:/Users/张三/AppData/Roaming/Mirova Render", "D:/Mirova WorkSpace",
                                   "", "1", "with \"quotes\" and \\ back\\slashes", "tab\there"};
    const auto result = testsupport::run(testsupport::probe(), QStringList{"args"} + arguments);
    QCOMPARE(result.exitCode, 0);
    QStringList lines = result.out.split('\n');
    QCOMPARE(lines.takeLast(), QString());
    QCOMPARE(lines.takeFirst(), testsupport::probe());
    QCOMPARE(lines.takeFirst(), QString("args"));
    QCOMPARE(lines, arguments);
}

void LinuxSystemTest::argumentsThatAreNotUtf8AreRefused()
{
    // A folder name in another encoding would arrive mangled; the process starts without
    // arguments instead.
    // QProcess would encode a QString as UTF-8; a shell passes the raw Latin-1 byte instead.
    const auto result = testsupport::run("/bin/sh", {"-c", "exec \"$0\" args \"$(printf 'caf\\351')\"", testsupport::probe()});
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out, QString("nullopt\n"));
}

void LinuxSystemTest::freeBytesMatchesDf()
{
    const auto dfAvailable = [](const QString &path) {
        const auto df = testsupport::run("df", {"-B1", "--output=avail", path});
        return df.exitCode == 0 ? df.out.split('\n').value(1).trimmed().toLongLong() : -1;
    };
    for (const QString &path : {QString("/"), scratch_.path()}) {
        // Other programs write meanwhile: df before and after bracket the value, with a small
        // margin for what changes between the calls.
        const qint64 before = dfAvailable(path);
        const qint64 free = system().freeBytes(path.toStdString());
        const qint64 after = dfAvailable(path);
        QVERIFY(before > 0 && after > 0);
        const qint64 margin = 16 * 1024 * 1024;
        QVERIFY2(free >= qMin(before, after) - margin && free <= qMax(before, after) + margin,
                 qPrintable(QString("%1 vs df %2..%3").arg(free).arg(before).arg(after)));
    }
    QCOMPARE(system().freeBytes(scratch_.path().toStdString() + "/missing/folder"), std::int64_t(-1));
    QCOMPARE(system().freeBytes(""), std::int64_t(-1));
}

void LinuxSystemTest::rootsOfOneVolumeReportOneFigureDuringAWalk()
{
    // "/" and a folder on the same volume stand for two drive roots of one volume (as the home
    // folder does). A walk over the listed drives must see one figure for both even when the
    // volume shrinks in between and an earlier answer is about to age out.
    struct stat rootInfo {}, scratchInfo {};
    QVERIFY(::stat("/", &rootInfo) == 0 && ::stat(QFile::encodeName(scratch_.path()).constData(), &scratchInfo) == 0);
    if (rootInfo.st_dev != scratchInfo.st_dev)
        QSKIP("the scratch folder is not on the root volume here");

    system().freeBytes("/");  // an answer from before the walk, about to age out
    QTest::qSleep(950);
    system().driveRoots();    // the walk starts
    QElapsedTimer walk;
    walk.start();
    const std::int64_t first = system().freeBytes("/");
    QFile filler(scratch_.path() + "/filler");
    QVERIFY(filler.open(QIODevice::WriteOnly));
    const QByteArray block(1024 * 1024, 'x');
    for (int i = 0; i < 16; ++i)
        QCOMPARE(filler.write(block), qint64(block.size()));
    QVERIFY(filler.flush() && ::fsync(filler.handle()) == 0);
    filler.close();
    QTest::qSleep(100);
    const std::int64_t second = system().freeBytes(scratch_.path().toStdString() + "/");
    if (walk.elapsed() > 900)
        QSKIP("the machine was too slow to keep the walk within its second");
    QCOMPARE(second, first);
    QVERIFY(filler.remove());
}

void LinuxSystemTest::rootAndMountedFileSystems()
{
    const std::vector<std::string> roots = system().driveRoots();
    QVERIFY(!roots.empty());
    QCOMPARE(roots.front(), std::string("/"));
    for (const std::string &root : roots)
        QVERIFY2(!root.empty() && root.back() == '/', root.c_str());
    // The root file system is local (ext4 on a machine, overlay in a container): a fixed drive.
    QCOMPARE(system().driveType("/"), DriveType::Fixed);
    QCOMPARE(system().driveType(scratch_.path().toStdString()), DriveType::NoRootDir);
    QCOMPARE(system().driveType("/no/such/folder/"), DriveType::NoRootDir);
    QCOMPARE(system().driveType("/proc/"), DriveType::Unknown);
    QVERIFY(std::find(roots.begin(), roots.end(), "/proc/") == roots.end());

    // A RAM disk whose mount point has a blank (escaped in the mount table) is listed as such.
    testsupport::SharedFolder shared;
    const QString mountPoint = shared.path() + "/ram disk";
    QVERIFY(QDir().mkpath(mountPoint));
    if (!testsupport::mountTmpfs(mountPoint, "8m"))
        QSKIP("cannot mount a tmpfs here");
    const std::vector<std::string> withRam = system().driveRoots();
    const DriveType type = system().driveType(mountPoint.toStdString() + "/");
    const std::int64_t free = system().freeBytes(mountPoint.toStdString() + "/");
    testsupport::unmount(mountPoint);
    QVERIFY(std::find(withRam.begin(), withRam.end(), mountPoint.toStdString() + "/") != withRam.end());
    QCOMPARE(type, DriveType::RamDisk);
    QCOMPARE(free, std::int64_t(8 * 1024 * 1024));
}

void LinuxSystemTest::knownFolders_data()
{
    QTest::addColumn<KnownFolder>("folder");
    QTest::addColumn<QString>("expected");  // "~" stands for HOME, "@" for MIROVA_SYSTEM_ROOT
    QTest::newRow("downloads from user-dirs") << KnownFolder::Downloads << "~/Téléchargements";
    QTest::newRow("desktop default") << KnownFolder::UserDesktop << "~/Desktop";
    QTest::newRow("roaming app data") << KnownFolder::RoamingAppData << "~/data";
    QTest::newRow("user programs") << KnownFolder::UserPrograms << "~/data/applications";
    QTest::newRow("program files") << KnownFolder::ProgramFiles << "@/opt";
    QTest::newRow("common desktop") << KnownFolder::CommonDesktop << "@/etc/skel/Desktop";
    QTest::newRow("common programs") << KnownFolder::CommonPrograms << "@/usr/local/share/applications";
}

void LinuxSystemTest::knownFolders()
{
    QFETCH(KnownFolder, folder);
    QFETCH(QString, expected);
    const QString home = scratch_.path() + "/home";
    const QString root = scratch_.path() + "/root/";
    QVERIFY(QDir().mkpath(home + "/config"));
    // XDG_DESKTOP_DIR is the user's home itself ("switched off") and so falls back.
    QVERIFY(testsupport::writeAll(home + "/config/user-dirs.dirs",
                                  "# written by xdg-user-dirs-update\n"
                                  "XDG_DESKTOP_DIR=\"$HOME/\"\n"
                                  "XDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n"));
    EnvironmentOverride homeVar("HOME", home.toUtf8());
    EnvironmentOverride config("XDG_CONFIG_HOME", (home + "/config").toUtf8());
    EnvironmentOverride data("XDG_DATA_HOME", (home + "/data/").toUtf8());
    EnvironmentOverride systemRoot("MIROVA_SYSTEM_ROOT", root.toUtf8());
    expected.replace('~', home).replace("@/", root);
    QCOMPARE(QString::fromStdString(system().knownFolder(folder)), expected);

    // Relative XDG values are invalid and ignored.
    EnvironmentOverride relative("XDG_DATA_HOME", "relative/data");
    if (folder == KnownFolder::RoamingAppData)
        QCOMPARE(QString::fromStdString(system().knownFolder(folder)), home + "/.local/share");
}

void LinuxSystemTest::temporaryFolder_data()
{
    QTest::addColumn<QByteArray>("tmpdir");  // a null value: unset
    QTest::addColumn<QString>("expected");
    QTest::newRow("set") << QByteArray("/var/tmp/user 1") << "/var/tmp/user 1/";
    QTest::newRow("trailing separators") << QByteArray("/var/tmp//") << "/var/tmp/";
    QTest::newRow("relative is ignored") << QByteArray("tmp") << "/tmp/";
    QTest::newRow("empty") << QByteArray("") << "/tmp/";
    QTest::newRow("unset") << QByteArray() << "/tmp/";
}

void LinuxSystemTest::temporaryFolder()
{
    QFETCH(QByteArray, tmpdir);
    QFETCH(QString, expected);
    EnvironmentOverride variable("TMPDIR", tmpdir);
    QCOMPARE(QString::fromStdString(system().tempFolder()), expected);
}

void LinuxSystemTest::windowsParameterSplitting_data()
{
    QTest::addColumn<QString>("parameters");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("elevated continuation")
        << "\"C:/Program Files/Mirova Render\" \"D:/工作 区/Mirova WorkSpace\" \"1\" \"0\""
        << QStringList{"C:/Program Files/Mirova Render", "D:/工作 区/Mirova WorkSpace", "1", "0"};
    QTest::newRow("empty field stays an argument") << "\"\" \"b\"" << QStringList{"", "b"};
    QTest::newRow("blanks and tabs between") << "  a\t\t b  " << QStringList{"a", "b"};
    QTest::newRow("backslashes not before a quote") << "C:\\dir\\ \"x\\\\y\"" << QStringList{"C:\\dir\\", "x\\\\y"};
    QTest::newRow("escaped quote") << "\"say \\\"hi\\\"\"" << QStringList{"say \"hi\""};
    QTest::newRow("even backslashes then quote") << "\"C:\\\\\" next" << QStringList{"C:\\", "next"};
    QTest::newRow("doubled quote inside quotes") << "\"a\"\"b\"" << QStringList{"a\"b"};
    QTest::newRow("quoted part inside a word") << "pre\"fix suf\"fix" << QStringList{"prefix suffix"};
}

void LinuxSystemTest::windowsParameterSplitting()
{
    QFETCH(QString, parameters);
    QFETCH(QStringList, expected);
    QCOMPARE(toQt(platform::splitWindowsParameters(parameters.toStdString())), expected);
}

void LinuxSystemTest::elevatedStartPassesFourArguments()
{
    // The elevation command records its arguments and then becomes the program, as pkexec does
    // after consent.
    const QString record = scratch_.path() + "/elevate-argv";
    const QString elevator = scratch_.path() + "/fake-pkexec";
    QVERIFY(writeScript(elevator, "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + record.toUtf8()
                                      + "\"\nexec \"$@\"\n"));
    const QString program = scratch_.path() + "/InstallWizard";
    QVERIFY(writeScript(program, "exec sleep 5\n"));
    EnvironmentOverride command("MIROVA_ELEVATE_COMMAND", elevator.toUtf8());

    const std::string parameters = "\"C:/Users/张三/AppData/Roaming/Mirova Render\" \"D:/Mirova WorkSpace\" \"1\" \"0\"";
    QCOMPARE(system().startElevated(program.toStdString(), parameters), std::uint32_t(0));
    QCOMPARE(QString::fromUtf8(waitForFile(record)).split('\n'),
             (QStringList{program, "C:/Users/张三/AppData/Roaming/Mirova Render", "D:/Mirova WorkSpace", "1", "0", ""}));
}

void LinuxSystemTest::elevatedStartAsRootNeedsNoConsent()
{
    if (!testsupport::isRoot())
        QSKIP("only a root installer starts its elevated copy directly");
    const QString record = scratch_.path() + "/direct-argv";
    const QString program = scratch_.path() + "/Mirova Installer";
    QVERIFY(writeScript(program, "for a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + record.toUtf8() + "\"\n"));
    EnvironmentOverride command("MIROVA_ELEVATE_COMMAND", QByteArray());
    EnvironmentOverride path("PATH", "/usr/bin:/bin");  // pkexec would be found, and not be used
    QCOMPARE(system().startElevated(program.toStdString(), "\"D:/工作 区\" \"\" \"0\" \"1\""), std::uint32_t(0));
    QCOMPARE(QString::fromUtf8(waitForFile(record)).split('\n'), (QStringList{program, "D:/工作 区", "", "0", "1", ""}));
    QCOMPARE(system().startElevated((scratch_.path() + "/missing").toStdString(), "\"a\""), std::uint32_t(2));
}

void LinuxSystemTest::elevationOutcomes_data()
{
    QTest::addColumn<QByteArray>("script");  // empty: no elevation command at all
    QTest::addColumn<uint>("expected");
    QTest::newRow("dialog dismissed (126)") << QByteArray("exit 126\n") << uint(platform::kErrorCancelled);
    QTest::newRow("not authorised (127)") << QByteArray("exit 127\n") << uint(platform::kErrorCancelled);
    QTest::newRow("program ran and ended") << QByteArray("exit 0\n") << uint(0);
    QTest::newRow("program failed on its own") << QByteArray("exit 3\n") << uint(0);
    QTest::newRow("no elevation command") << QByteArray() << uint(2);
}

void LinuxSystemTest::elevationOutcomes()
{
    QFETCH(QByteArray, script);
    QFETCH(uint, expected);
    const QString elevator = scratch_.path() + "/elevator-" + QTest::currentDataTag();
    if (!script.isEmpty())
        QVERIFY(writeScript(elevator, script));
    EnvironmentOverride command("MIROVA_ELEVATE_COMMAND", elevator.toUtf8());
    QCOMPARE(uint(system().startElevated("/bin/true", "\"a\" \"b\" \"0\" \"1\"")), expected);
}

void LinuxSystemTest::desktopUserStartIsDetached()
{
    // The caller quotes the path (with blanks) as it would for the Windows shell. Root starts
    // nothing without a desktop user: there the program runs as the one pkexec names ("nobody"),
    // in a folder that account can enter.
    const bool root = ::getuid() == 0;
    if (root && !testsupport::canSwitchToNobody())
        QSKIP("as root, needs the set-uid right to start the program as a desktop user");
    testsupport::SharedFolder shared;
    const QString base = root ? shared.path() : scratch_.path();
    if (root)
        QVERIFY(QFile::setPermissions(base, QFile::permissions(base) | QFileDevice::WriteOther));
    const QString folder = base + "/Mirova Render";
    QVERIFY(QDir().mkpath(folder));
    if (root)
        QVERIFY(QFile::setPermissions(folder, QFile::permissions(folder) | QFileDevice::ExeOther | QFileDevice::WriteOther));
    const QString program = folder + "/mirova_launcher.exe";
    const QString record = base + "/launched";
    QVERIFY(writeScript(program, "printf '%s %s %s\\n' \"$PPID\" \"$(id -u)\" \"$(pwd)\" > \"" + record.toUtf8() + "\"\n"));
    EnvironmentOverride pkexecUid("PKEXEC_UID", root ? QByteArray::number(testsupport::kNobody) : QByteArray());
    EnvironmentOverride sudoUid("SUDO_UID", QByteArray());
    QCOMPARE(system().startAsDesktopUser(("\"" + program + "\"").toStdString()), platform::LaunchResult::Started);
    const QStringList fields = QString::fromUtf8(waitForFile(record)).trimmed().split(' ');
    QVERIFY2(fields.size() >= 3, qPrintable(fields.join('|')));
    QVERIFY2(fields[0].toLongLong() != ::getpid(), "the program must not be a child of the installer");
    QCOMPARE(fields[1].toUInt(), root ? uint(testsupport::kNobody) : uint(::getuid()));
    QCOMPARE(fields.mid(2).join(' '), folder);

    QCOMPARE(system().startAsDesktopUser("\"" + base.toStdString() + "/missing.exe\""), platform::LaunchResult::Failed);
    QCOMPARE(system().startAsDesktopUser("\"\""), platform::LaunchResult::Failed);
}

void LinuxSystemTest::desktopUserStartDropsRootRights()
{
    if (!testsupport::canSwitchToNobody())
        QSKIP("needs root with the set-uid right: the switch happens only in an elevated (root) installer");
    testsupport::SharedFolder shared;
    const QString program = shared.path() + "/mirova_launcher.exe";
    const QString record = shared.path() + "/launched";
    QVERIFY(QFile::setPermissions(shared.path(), QFile::permissions(shared.path()) | QFileDevice::WriteOther));
    QVERIFY(writeScript(program, "printf '%s %s %s\\n' \"$(id -u)\" \"$(id -g)\" \"$HOME\" > \"" + record.toUtf8() + "\"\n"));
    // As pkexec leaves it: root, with the invoking user's id in PKEXEC_UID.
    EnvironmentOverride pkexecUid("PKEXEC_UID", QByteArray::number(testsupport::kNobody));
    QCOMPARE(system().startAsDesktopUser(("\"" + program + "\"").toStdString()), platform::LaunchResult::Started);
    const QStringList fields = QString::fromUtf8(waitForFile(record)).trimmed().split(' ');
    QCOMPARE(fields.value(0), QString::number(testsupport::kNobody));
    QCOMPARE(fields.value(1), QString::number(testsupport::kNobody));
    QVERIFY(fields.value(2) != qEnvironmentVariable("HOME"));
}

void LinuxSystemTest::rootWithoutDesktopUserStartsNothing_data()
{
    QTest::addColumn<QByteArray>("pkexecUid");
    QTest::addColumn<QByteArray>("sudoUid");
    // A null value leaves the variable unset.
    QTest::newRow("neither set (a root login)") << QByteArray() << QByteArray();
    QTest::newRow("pkexec by root") << QByteArray("0") << QByteArray();
    QTest::newRow("sudo by root") << QByteArray() << QByteArray("0");
    QTest::newRow("not a user id") << QByteArray("nobody") << QByteArray("");
}

void LinuxSystemTest::rootWithoutDesktopUserStartsNothing()
{
    // The launcher may lie in a folder an ordinary account can replace: root never runs it.
    if (!testsupport::isRoot())
        QSKIP("only a root process has rights not to hand on");
    QFETCH(QByteArray, pkexecUid);
    QFETCH(QByteArray, sudoUid);
    const QString program = scratch_.path() + "/mirova_launcher.exe";
    const QString record = scratch_.path() + "/launched-as-root";
    QVERIFY(writeScript(program, "id -u > \"" + record.toUtf8() + "\"\n"));
    EnvironmentOverride pkexec("PKEXEC_UID", pkexecUid);
    EnvironmentOverride sudo("SUDO_UID", sudoUid);
    QCOMPARE(system().startAsDesktopUser(("\"" + program + "\"").toStdString()), platform::LaunchResult::NoDesktopUser);
    // Nothing was forked: no program can write the record later.
    QVERIFY(!QFile::exists(record));
}

void LinuxSystemTest::registerLibraryCallsTheExport()
{
    const QString marker = scratch_.path() + "/registered";
    EnvironmentOverride markerVar("MIROVA_REGISTER_MARKER", marker.toUtf8());
    bool hadExport = false;
    QVERIFY(system().registerLibrary(qEnvironmentVariable("REGISTER_FIXTURE").toStdString(), &hadExport));
    QVERIFY(hadExport);
    QCOMPARE(testsupport::readAll(marker), QByteArray("registered\n"));

    hadExport = true;
    QVERIFY(system().registerLibrary(qEnvironmentVariable("PLAIN_FIXTURE").toStdString(), &hadExport));
    QVERIFY(!hadExport);

    const QString notLibrary = scratch_.path() + "/thumbnail.dll";
    QVERIFY(testsupport::writeAll(notLibrary, "MZ not really"));
    for (const QString &path : {notLibrary, scratch_.path() + "/missing.so", QString()}) {
        hadExport = true;
        QVERIFY(!system().registerLibrary(path.toStdString(), &hadExport));
        QVERIFY(!hadExport);
    }
    QCOMPARE(testsupport::readAll(marker), QByteArray("registered\n"));
}

void LinuxSystemTest::shortcutLinks()
{
    const QString folder = scratch_.path() + "/shortcuts";
    QVERIFY(QDir().mkpath(folder + "/Mirova Render"));
    const QString target = folder + "/Mirova Render/mirova_launcher.exe";
    QVERIFY(testsupport::writeAll(target, "launcher"));
    const QString link = folder + "/Mirova Render.lnk";

    QVERIFY(system().createShortcut(target.toStdString(), link.toStdString()));
    QCOMPARE(QFileInfo(link).symLinkTarget(), target);
    // The registration passes the target in the Windows form; the link points at the file.
    QString windowsForm = target;
    windowsForm.replace('/', '\\');
    QVERIFY(system().createShortcut(windowsForm.toStdString(), link.toStdString()));
    QCOMPARE(QFileInfo(link).symLinkTarget(), target);
    // A second run replaces its own link with one to the new target.
    const QString other = folder + "/other.exe";
    QVERIFY(testsupport::writeAll(other, "other"));
    QVERIFY(system().createShortcut(other.toStdString(), link.toStdString()));
    QCOMPARE(QFileInfo(link).symLinkTarget(), other);

    // A user's own file (or folder) under that name is never replaced.
    const QString userFile = folder + "/notes.lnk";
    QVERIFY(testsupport::writeAll(userFile, "mine"));
    QVERIFY(!system().createShortcut(target.toStdString(), userFile.toStdString()));
    QCOMPARE(testsupport::readAll(userFile), QByteArray("mine"));
    QVERIFY(!system().createShortcut(target.toStdString(), (folder + "/Mirova Render").toStdString()));
    QVERIFY(QFileInfo(folder + "/Mirova Render").isDir());
    // A folder that does not exist takes no link.
    QVERIFY(!system().createShortcut(target.toStdString(), (folder + "/missing/x.lnk").toStdString()));
    QCOMPARE(testsupport::entriesExcept(folder, {"Mirova Render", "Mirova Render.lnk", "other.exe", "notes.lnk"}),
             QStringList());
}

void LinuxSystemTest::associationRefreshIsRecorded()
{
    EnvironmentOverride config("XDG_CONFIG_HOME", (scratch_.path() + "/assoc-config").toUtf8());
    QVERIFY(QDir().mkpath(scratch_.path() + "/assoc-config"));
    system().notifyAssociationsChanged(false);
    system().notifyAssociationsChanged(true);
    const QStringList lines = QString::fromUtf8(testsupport::readAll(scratch_.path() + "/assoc-config/mirova-registry/association-changes.log"))
                                  .split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines[0].endsWith(" flush-no-wait"));
    QVERIFY(lines[1].endsWith(" idlist"));
}

QTEST_GUILESS_MAIN(LinuxSystemTest)
#include "test_linuxsystem.moc"
