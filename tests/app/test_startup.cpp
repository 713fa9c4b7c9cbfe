/*
 * Checks the decisions taken before an installation starts: what kind of start a command line asks
 * for, whether the start checks let the run go on, and which values a hand-off or an unattended
 * command line yields. It also covers the log folder's name, the log that takes a crash, and the
 * translation chosen. A slot ending in _data fills a table, and Qt Test runs the slot of the same
 * name once for each row. The start checks run against a FakePlatform that checkedStart puts in
 * place of the real one for a single call. The other functions are called directly with made-up
 * text.
 */
#include <functional>

#include <QDir>
#include <QFileInfo>
#include <QTest>
#include <QTranslator>

#include "analytics/usagereporter.h"
#include "app/crashevidence.h"
#include "app/startup.h"
#include "download/httphelper.h"
#include "install/installrun.h"
#include "install/targetlayout.h"
#include "platform/fake/fakeplatform.h"

namespace {

// The start checks on a fake machine whose process list and rights the case chooses; the run
// lock is free.
startup::StartCheck checkedStart(platform::FakePlatform &fake,
                                 const std::function<startup::StartCheck(InstallRun &)> &checks)
{
    // A passed check sweeps the temporary folder for what killed runs left: this test's own.
    fake.temp = QDir::tempPath().toStdString() + "/";
    // The fake must be in place before the run and its helpers are built, so that whatever they
    // ask of the platform from then on reaches it.
    platform::setInstance(&fake);
    HttpHelper downloader;
    UsageReporter reporter;
    InstallRun run(downloader, reporter);
    const startup::StartCheck check = checks(run);
    // The fake belongs to the calling test, so the global pointer must not outlive this call. The
    // run and its helpers are destroyed only after this line, at the return.
    platform::setInstance(nullptr);
    return check;
}

// For the process list cases: the installer's own name is checked (true) and the run lock is not
// waited for (0), so the outcome depends on the processes and rights alone.
startup::StartCheck checkedStart(platform::FakePlatform &fake)
{
    return checkedStart(fake, [](InstallRun &run) { return startup::checkStart(run, true, 0); });
}

// Without a path the entry stands for a process whose executable could not be found out. The start
// checks then have only the name and the account to go by.
platform::ProcessEntry process(const QString &name, std::uint32_t pid, bool sameAccount, const QString &exePath = {})
{
    platform::ProcessEntry entry;
    entry.exeName = name.toStdString();
    entry.pid = pid;
    entry.sameAccount = sameAccount;
    entry.exePath = exePath.toStdString();
    return entry;
}

}  // namespace

// Qt Test keeps table values in QVariant, so types used as columns must be declared as metatypes,
// outside any namespace and before their first use. Declaring ProcessEntry is also what lets a
// QVector of it be a column.
Q_DECLARE_METATYPE(startup::StartCheck)
Q_DECLARE_METATYPE(startup::StartKind)
Q_DECLARE_METATYPE(platform::ProcessEntry)

// A full path on the system the test runs on.
#ifdef Q_OS_WIN
const QString kFullPathPrefix = QStringLiteral("C:/");
#else
// The rows join this with a relative rest, so that the same row is a full path on either system:
// "apps/Mirova Render" becomes "/apps/Mirova Render" here.
const QString kFullPathPrefix = QStringLiteral("/");
#endif

// The class has no fields. A case builds its own fake or passes only text, so a row can be run
// alone or in another order without changing its result.
class StartupTest : public QObject
{
    Q_OBJECT

private slots:
    // The rule behind the rows: a process with a matching name counts if it belongs to this
    // account or if the run has administrator rights. A launcher of another account counts as well
    // if its path is that of an installed one.
    void startChecksCountOnlyWhatConcernsThisAccount_data()
    {
        // The launcher lies in the default folders below these, or where an uninstall entry says.
        const QString appData = QStringLiteral("/home/user/.local/share");
        // This and the folder above must equal the known folders the test slot gives the fake.
        // Otherwise the "installed" and "machine-wide" rows would no longer point at an installed
        // launcher.
        const QString programFiles = QStringLiteral("/opt");
        // Taken from the layout code rather than written out, so the paths below follow a change
        // of the edition's folder name.
        const QString edition = QLatin1Char('/') + targetlayout::editionFolderName();
        // The running executable is this test, so its file name is what the checks look for as a
        // second installer. A fixed installer name here would match nothing.
        const QString ownName = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        const QString launcher = QStringLiteral("mirova_launcher.exe");
        const QString installed = appData + edition + QStringLiteral("/mirova_launcher.exe");
        const QString machineWide = programFiles + edition + QStringLiteral("/mirova_launcher.exe");
        // Lies below neither default folder, so only the DisplayIcon value written in the test
        // slot ties it to an installation.
        const QString chosen = QStringLiteral("/srv/apps/Mirova/mirova_launcher.exe");
        using startup::StartCheck;
        QTest::addColumn<QVector<platform::ProcessEntry>>("others");
        QTest::addColumn<bool>("administrator");
        QTest::addColumn<StartCheck>("expected");

        // Any account can run a program of that name: another account's does not stop this one.
        QTest::newRow("another account's launcher name, path unknown")
            << QVector<platform::ProcessEntry>{process(launcher, 20, false)} << false << StartCheck::Passed;
        // The file name matches but the folder is no installed one, so the whole path has to be
        // compared, not just its last part.
        QTest::newRow("another account's program elsewhere")
            << QVector<platform::ProcessEntry>{process(launcher, 20, false, QStringLiteral("/home/other/mirova_launcher.exe"))}
            << false << StartCheck::Passed;
        QTest::newRow("this account's launcher")
            << QVector<platform::ProcessEntry>{process(launcher, 20, true)} << false << StartCheck::ApplicationRunning;
        // The installed launcher itself, whoever runs it: its files are what the run replaces.
        QTest::newRow("another account runs the installed launcher")
            << QVector<platform::ProcessEntry>{process(launcher, 20, false, installed)} << false
            << StartCheck::ApplicationRunning;
        QTest::newRow("another account runs the machine-wide launcher")
            << QVector<platform::ProcessEntry>{process(launcher, 20, false, machineWide)} << false
            << StartCheck::ApplicationRunning;
        QTest::newRow("another account runs the launcher of the uninstall entry")
            << QVector<platform::ProcessEntry>{process(launcher, 20, false, chosen)} << false
            << StartCheck::ApplicationRunning;
        // Root replaces files that any session may use: every process of the name counts.
        QTest::newRow("administrator, another account's launcher name")
            << QVector<platform::ProcessEntry>{process(launcher, 20, false)} << true << StartCheck::ApplicationRunning;

        // Another account's installer has no counterpart to the installed launcher's exception:
        // without administrator rights it does not count.
        QTest::newRow("another account's installer of our name")
            << QVector<platform::ProcessEntry>{process(ownName, 21, false)} << false << StartCheck::Passed;
        QTest::newRow("this account's second installer")
            << QVector<platform::ProcessEntry>{process(ownName, 21, true)} << false << StartCheck::AnotherInstallation;
        QTest::newRow("administrator, another account's installer of our name")
            << QVector<platform::ProcessEntry>{process(ownName, 21, false)} << true << StartCheck::AnotherInstallation;
        // The order stays: the application before the installer.
        QTest::newRow("both of this account")
            << QVector<platform::ProcessEntry>{process(ownName, 21, true), process(launcher, 20, true)} << false
            << StartCheck::ApplicationRunning;
    }
    void startChecksCountOnlyWhatConcernsThisAccount()
    {
        QFETCH(QVector<platform::ProcessEntry>, others);
        QFETCH(bool, administrator);
        QFETCH(startup::StartCheck, expected);
        platform::FakePlatform fake;
        // With these values an installed launcher is expected at /home/user/.local/share or /opt,
        // followed by the edition's folder and mirova_launcher.exe.
        fake.knownFolders[platform::KnownFolder::RoamingAppData] = "/home/user/.local/share";
        fake.knownFolders[platform::KnownFolder::ProgramFiles] = "/opt";
        // As the registration writes it: the Windows form of the chosen folder.
        fake.writeRegistry("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Mirova Render",
                           "DisplayIcon", platform::textValue("\\srv\\apps\\Mirova\\mirova_launcher.exe"));
        fake.administratorRights = administrator;
        // This installer itself is always in the list.
        fake.runningProcesses.push_back(
            process(QFileInfo(QCoreApplication::applicationFilePath()).fileName(), 10, true,
                    QCoreApplication::applicationFilePath()));
        // The rows use pids 20 and 21, apart from the 10 of the installer's own entry. The rows
        // that expect Passed also show that this entry is not taken for a second installer,
        // although its name and account match.
        for (const platform::ProcessEntry &entry : others)
            fake.runningProcesses.push_back(entry);
        QCOMPARE(checkedStart(fake), expected);
    }

    // The first item is the program's path, so four arguments make a list of five. Only the count
    // decides here: "a" and "b" are no full paths, yet the row with four is active. Whether the
    // values are acceptable is told separately, by the refusal.
    void continuationNeedsExactlyFourArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("active");
        QTest::newRow("none") << QStringList{"/p/InstallWizard"} << false;
        QTest::newRow("three") << QStringList{"/p/iw", "a", "b", "1"} << false;
        QTest::newRow("four") << QStringList{"/p/iw", "a", "b", "1", "0"} << true;
        QTest::newRow("five") << QStringList{"/p/iw", "a", "b", "1", "0", "x"} << false;
    }
    void continuationNeedsExactlyFourArguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, active);
        QCOMPARE(startup::continuationFrom(arguments).active, active);
    }

    // What each command line is taken for, and the start checks that follow from it: only the
    // continuation the hand-off wrote skips the check of the installer's own name and waits for
    // the run lock; stray arguments, three or four of them, are checked as an empty command line.
    void commandLineTellsTheStart_data()
    {
        using startup::StartKind;
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<StartKind>("kind");
        QTest::addColumn<bool>("checksOwnName");
        QTest::addColumn<int>("runLockWaitMs");
        const QString folder = kFullPathPrefix + QStringLiteral("apps/Mirova Render");
        // The column is declared as int and Qt Test compares types exactly, so the constant is
        // converted before it goes into a row.
        const int wait = int(startup::kContinuationWaitMs);
        QTest::newRow("none") << QStringList{"/p/iw"} << StartKind::Interactive << true << 0;
        QTest::newRow("three plain words") << QStringList{"/p/iw", "a", "b", "c"} << StartKind::Interactive << true << 0;
        QTest::newRow("the hand-off's first three values")
            << QStringList{"/p/iw", folder, folder, "1"} << StartKind::Interactive << true << 0;
        QTest::newRow("four values as the hand-off writes them")
            << QStringList{"/p/iw", folder, folder, "1", "0"} << StartKind::Continuation << false << wait;
        // The right count is not enough for this decision: continuationFrom calls these same words
        // active, but "a" is no full path, so the start is an ordinary one with all its checks.
        QTest::newRow("four plain words") << QStringList{"/p/iw", "a", "b", "c", "d"} << StartKind::Interactive << true << 0;
        QTest::newRow("four values, a flag the hand-off never writes")
            << QStringList{"/p/iw", folder, folder, "1", "no"} << StartKind::Interactive << true << 0;
        // The full path in front keeps this from being read as options, and "--workspace" is no
        // full path, so it is no continuation either. What remains is the interactive start.
        QTest::newRow("four values, a folder like an option")
            << QStringList{"/p/iw", folder, "--workspace", "1", "0"} << StartKind::Interactive << true << 0;
        QTest::newRow("five values") << QStringList{"/p/iw", folder, folder, "1", "0", "1"} << StartKind::Interactive
                                     << true << 0;
        QTest::newRow("silent") << QStringList{"/p/iw", "--silent", "--accept-terms"} << StartKind::Unattended << true << 0;
        // Also four arguments, like a continuation. The option in first place makes it an
        // unattended start, so the installer's own name is still checked.
        QTest::newRow("silent, four items")
            << QStringList{"/p/iw", "--silent", "--accept-terms", "--install-dir", folder} << StartKind::Unattended
            << true << 0;
        // Help counts as unattended although "--silent" is absent.
        QTest::newRow("help") << QStringList{"/p/iw", "--help"} << StartKind::Unattended << true << 0;
        QTest::newRow("option after a word") << QStringList{"/p/iw", "word", "--silent"} << StartKind::Unattended << true
                                             << 0;
    }
    void commandLineTellsTheStart()
    {
        QFETCH(QStringList, arguments);
        QFETCH(startup::StartKind, kind);
        QFETCH(bool, checksOwnName);
        QFETCH(int, runLockWaitMs);
        QCOMPARE(startup::startKind(arguments), kind);
        // This form of checkStart gets only the kind and must derive from it both the check of the
        // own name and the wait. The fakes below show what it made of them.
        const auto checks = [kind](InstallRun &run) { return startup::checkStart(run, kind); };
        const QString ownPath = QCoreApplication::applicationFilePath();
        const QString ownName = QFileInfo(ownPath).fileName();

        // Alone on the machine: the run lock, waited for as long as the kind says.
        platform::FakePlatform alone;
        alone.runningProcesses.push_back(process(ownName, 10, true, ownPath));
        QCOMPARE(checkedStart(alone, checks), startup::StartCheck::Passed);
        // The fake notes the wait of each attempt to take the run lock. Comparing the whole list
        // proves one attempt with the right wait: 0 for an ordinary start, kContinuationWaitMs for
        // a continuation.
        QCOMPARE(alone.runLockWaits, std::vector<unsigned>{unsigned(runLockWaitMs)});

        // Beside another installer of the same name: refused at once, before the run lock, unless
        // the start is the continuation that copy handed over to.
        platform::FakePlatform beside;
        beside.runningProcesses.push_back(process(ownName, 10, true, ownPath));
        // Same name, path and account as the entry above, so only the pid tells the two apart.
        beside.runningProcesses.push_back(process(ownName, 11, true, ownPath));
        if (checksOwnName) {
            QCOMPARE(checkedStart(beside, checks), startup::StartCheck::AnotherInstallation);
            // An empty list means the lock was never asked for: the process check has to come
            // first and end the start.
            QVERIFY(beside.runLockWaits.empty());
        } else {
            // The copy that handed over may still be running under this name. The continuation
            // therefore passes over it and relies on the wait for the run lock instead.
            QCOMPARE(checkedStart(beside, checks), startup::StartCheck::Passed);
            QCOMPARE(beside.runLockWaits, std::vector<unsigned>{unsigned(runLockWaitMs)});
        }
    }

    // False are the empty text, "0" and "false" in any mix of case. Everything else is true, so
    // "2" and even "x" count as set.
    void flagsFollowQtsBooleanRule_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("value");
        for (const char *t : {"1", "true", "yes", "x", "TRUE", "2"})
            QTest::newRow(t) << QString::fromLatin1(t) << true;
        // The empty text gets a name of its own, since a row without one could not be told apart
        // in the test's output.
        for (const char *f : {"", "0", "false", "FALSE", "False"})
            QTest::newRow(*f ? f : "empty") << QString::fromLatin1(f) << false;
    }
    void flagsFollowQtsBooleanRule()
    {
        QFETCH(QString, text);
        QFETCH(bool, value);
        // This rule is wider than the continuation's: "yes" is true here, while continuationFrom
        // refuses it because it takes only "0" and "1".
        QCOMPARE(startup::flagValue(text), value);
    }

    void foldersArriveUnchanged()
    {
        // Blanks and letters outside ASCII must come through without being re-encoded, trimmed or
        // split.
        const QString install = QStringLiteral("/home/用户/Mirova Render ÄÖ");
        const QString workspace = kFullPathPrefix + QStringLiteral("Работа/Mirova WorkSpace");
        // The flags differ on purpose: "1" must arrive as freshInstall and "0" as currentUserOnly,
        // so a mix-up of the two positions would show.
        const auto c = startup::continuationFrom({"/p/iw", install, workspace, "1", "0"});
        QVERIFY(c.active);
        QCOMPARE(c.refusal, QString());
        QCOMPARE(c.installFolder, install);
        QCOMPARE(c.workspaceFolder, workspace);
        QCOMPARE(c.freshInstall, true);
        QCOMPARE(c.currentUserOnly, false);
    }

    // The continuation takes only what the hand-off writes: full paths the folder check let
    // through and the flags as the numbers 0 and 1. Anything else is refused with a reason, and
    // the run does not start.
    void continuationRefusesWhatTheHandOffNeverWrites_data()
    {
        QTest::addColumn<QString>("install");
        QTest::addColumn<QString>("workspace");
        QTest::addColumn<QString>("fresh");
        QTest::addColumn<QString>("currentUser");
        QTest::addColumn<QString>("refusal");  // part of the reason; empty: taken
        const QString install = kFullPathPrefix + QStringLiteral("apps/Mirova Render");
        const QString workspace = kFullPathPrefix + QStringLiteral("data/Mirova WorkSpace");
        QTest::newRow("as the hand-off writes it") << install << workspace << "1" << "0" << "";
        QTest::newRow("both flags set") << install << workspace << "1" << "1" << "";
        // Each text is tried in both flag positions beside a valid "0". " 1" and "01" would pass
        // as the number 1, so the flag has to be compared as text, not converted first.
        for (const char *flag : {"no", "false", "true", "yes", "", "2", " 1", "01", "x"}) {
            QTest::newRow(qPrintable(QStringLiteral("fresh flag '%1'").arg(QLatin1String(flag))))
                << install << workspace << flag << "0" << "flags must be 0 or 1";
            QTest::newRow(qPrintable(QStringLiteral("scope flag '%1'").arg(QLatin1String(flag))))
                << install << workspace << "0" << flag << "flags must be 0 or 1";
        }
        QTest::newRow("relative install folder") << "apps/Mirova Render" << workspace << "1" << "1"
                                                 << "install folder is not a full path";
        // An empty folder gets the same reason as a relative one, not a reason of its own.
        QTest::newRow("empty install folder") << "" << workspace << "1" << "1" << "install folder is not a full path";
        QTest::newRow("dot install folder") << "." << workspace << "1" << "1" << "install folder is not a full path";
        QTest::newRow("relative workspace") << install << "Mirova WorkSpace" << "1" << "1"
                                           << "workspace folder is not a full path";
        QTest::newRow("line break in a folder") << install + QStringLiteral("\n*** SIGSEGV") << workspace << "1" << "1"
                                                << "Unsupported characters.";
        QTest::newRow("tab in a folder") << install << workspace + QStringLiteral("\t") << "1" << "1" << "Unsupported characters.";
        QTest::newRow("forbidden character") << install + QStringLiteral("|x") << workspace << "1" << "1"
                                             << "Unsupported characters.";
        // Fills the path up to the limit exactly: the folder, one slash and the remaining number
        // of letters. On Linux the install folder has 19 characters, so the added name has the
        // limit less 20.
        const QString atLimit = install + QLatin1Char('/') + QString(startup::kMaxFolderLength - install.size() - 1, QLatin1Char('a'));
        // Guards the arithmetic above. If it were off, the next two rows would no longer stand on
        // either side of the limit, and the second could pass for the wrong reason.
        QCOMPARE(atLimit.size(), startup::kMaxFolderLength);
        QTest::newRow("folder at the length limit") << atLimit << workspace << "1" << "1" << "";
        // One character more than the row before, which is taken: the limit itself is still
        // allowed.
        QTest::newRow("folder over the length limit") << atLimit + QLatin1Char('a') << workspace << "1" << "1"
                                                      << "The file path is too long.";
        // 86 three-byte characters: 258 bytes, one name more than the disk holds, within 255 characters.
        QTest::newRow("name longer than its disk allows")
            << kFullPathPrefix + QString(86, QChar(0x7528)) << workspace << "1" << "1" << "too long for its disk";
        // 85 characters of three bytes are 255 bytes, the longest name that fits. Together with
        // the row before, this shows that bytes are counted for a single name, not characters.
        QTest::newRow("name as long as its disk allows")
            << kFullPathPrefix + QString(85, QChar(0x7528)) << workspace << "1" << "1" << "";
    }
    void continuationRefusesWhatTheHandOffNeverWrites()
    {
        QFETCH(QString, install);
        QFETCH(QString, workspace);
        QFETCH(QString, fresh);
        QFETCH(QString, currentUser);
        QFETCH(QString, refusal);
        const auto c = startup::continuationFrom({"/p/iw", install, workspace, fresh, currentUser});
        // Active even where the values are refused: it says only that four arguments came. A
        // caller has to look at the refusal as well before using the folders.
        QVERIFY(c.active);
        // The empty expectation needs its own comparison, because contains() with an empty text is
        // true for any string and would hide an unexpected refusal.
        if (refusal.isEmpty())
            QCOMPARE(c.refusal, QString());
        else
            QVERIFY2(c.refusal.contains(refusal), qPrintable(c.refusal));
    }

    // Which command line is the unattended one: told by its options, while the continuation's
    // four values (a full path first) keep their meaning, also when a folder of theirs starts
    // with "--" further on.
    void optionFormIsToldByItsOptions_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("optionForm");
        const QString folder = kFullPathPrefix + QStringLiteral("apps/Mirova Render");
        QTest::newRow("no arguments") << QStringList{"/p/iw"} << false;
        QTest::newRow("continuation") << QStringList{"/p/iw", folder, folder, "1", "0"} << false;
        // The full path in first place decides, so the "--workspace" after it is read as a folder
        // value and not as an option.
        QTest::newRow("continuation, a folder like an option")
            << QStringList{"/p/iw", folder, "--workspace", "1", "0"} << false;
        QTest::newRow("silent") << QStringList{"/p/iw", "--silent"} << true;
        QTest::newRow("help") << QStringList{"/p/iw", "--help"} << true;
        QTest::newRow("four items, options first")
            << QStringList{"/p/iw", "--silent", "--accept-terms", "--install-dir", folder} << true;
        // The first word is no full path, so the option behind it still counts. The stray word can
        // then be refused as an argument rather than passed over.
        QTest::newRow("option after a word") << QStringList{"/p/iw", "word", "--silent"} << true;
        // Options begin with two dashes; one dash does not make an option form.
        QTest::newRow("single dash") << QStringList{"/p/iw", "-silent"} << false;
    }
    void optionFormIsToldByItsOptions()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, optionForm);
        QCOMPARE(startup::isOptionForm(arguments), optionForm);
    }

    // What the options come to; every command line that is not a valid one is refused with its
    // reason, so that a deployment script never installs something it did not ask for.
    void unattendedOptions_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("refusal");  // part of it; empty: taken
        QTest::addColumn<QString>("taken");    // flags and folders as "silent terms all help|install|workspace"
        const QString f = kFullPathPrefix + QStringLiteral("apps/Mirova Render");
        QTest::newRow("minimal") << QStringList{"--silent", "--accept-terms"} << "" << "1 1 0 0||";
        // The four digits stand for the flags in the order silent, terms, all users, help. A
        // folder that was not given leaves its place empty, so the minimal row ends in "||".
        QTest::newRow("everything, values after a blank")
            << QStringList{"--silent", "--accept-terms", "--all-users", "--install-dir", f, "--workspace", "/w s"}
            << "" << "1 1 1 0|" + f + "|/w s";
        // The option ends at the first "=", and the rest is the value even if it holds another
        // one: "--workspace=/a=b" gives "/a=b".
        QTest::newRow("values after =") << QStringList{"--silent", "--install-dir=" + f, "--workspace=/a=b"}
                                        << "" << "1 0 0 0|" + f + "|/a=b";
        // Missing consent is no refusal at this stage: the terms flag stays 0 and the caller has
        // to act on it.
        QTest::newRow("terms left to the caller") << QStringList{"--silent"} << "" << "1 0 0 0||";
        QTest::newRow("help alone") << QStringList{"--help"} << "" << "0 0 0 1||";
        QTest::newRow("help with the rest") << QStringList{"--silent", "--help"} << "" << "1 0 0 1||";
        QTest::newRow("unknown option") << QStringList{"--silent", "--quiet"} << "Unknown option: --quiet" << "";
        QTest::newRow("unknown option with a value") << QStringList{"--silent", "--dir=/x"} << "Unknown option: --dir" << "";
        QTest::newRow("bare word") << QStringList{"--silent", "now"} << "Unexpected argument: now" << "";
        QTest::newRow("value missing at the end") << QStringList{"--silent", "--install-dir"}
                                                  << "Option needs a folder: --install-dir" << "";
        // A following item that starts with "--" is not swallowed as the folder. Otherwise
        // "--accept-terms" would become the workspace and the consent would be lost.
        QTest::newRow("value missing before an option") << QStringList{"--silent", "--workspace", "--accept-terms"}
                                                        << "Option needs a folder: --workspace" << "";
        QTest::newRow("empty value") << QStringList{"--silent", "--install-dir="} << "Option needs a folder" << "";
        // A value of blanks alone is treated like an empty one.
        QTest::newRow("blank value") << QStringList{"--silent", "--install-dir", "  "} << "Option needs a folder" << "";
        QTest::newRow("option twice") << QStringList{"--silent", "--all-users", "--all-users"}
                                      << "Option given twice: --all-users" << "";
        // The two ways of writing a value count as the same option, so the second folder neither
        // replaces the first nor is dropped without notice.
        QTest::newRow("folder twice") << QStringList{"--silent", "--install-dir=/a", "--install-dir", "/b"}
                                      << "Option given twice: --install-dir" << "";
        QTest::newRow("value on a flag") << QStringList{"--silent=yes"} << "Option takes no value: --silent" << "";
        // Flags and folders mean nothing without "--silent"; "--help" is the exception, as its row
        // above shows.
        QTest::newRow("options without --silent") << QStringList{"--accept-terms", "--all-users"} << "need --silent" << "";
    }
    void unattendedOptions()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, refusal);
        QFETCH(QString, taken);
        // unattendedFrom expects the program's path in front, as in a real command line, so the
        // rows leave it out and it is added here.
        const startup::Unattended u = startup::unattendedFrom(QStringList{"/p/iw"} + options);
        // Once a refusal is expected, the flags and folders are not compared, which is why those
        // rows leave the last column empty.
        if (!refusal.isEmpty()) {
            QVERIFY2(u.refusal.contains(refusal), qPrintable(u.refusal));
            return;
        }
        QCOMPARE(u.refusal, QString());
        // The flags are filled in first, one by one. The two folders go in together in a single
        // pass, so a "%" followed by a digit in the first could not be replaced by the second.
        const QString got = QStringLiteral("%1 %2 %3 %4|%5|%6")
                                .arg(int(u.silent)).arg(int(u.acceptTerms)).arg(int(u.allUsers)).arg(int(u.help))
                                .arg(u.installFolder, u.workspaceFolder);
        QCOMPARE(got, taken);
    }

    void logFolderIsNamedAfterTheExecutable_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("folder");
        QTest::newRow("windows name") << "C:/dl/InstallWizard.exe" << "/cfg/InstallWizard/logs";
        QTest::newRow("upper-case extension") << "C:/dl/Setup.EXE" << "/cfg/Setup/logs";
        QTest::newRow("linux name") << "/opt/x/InstallWizard" << "/cfg/InstallWizard/logs";
        // Only an ".exe" ending is cut, in any case. The ".6" belongs to the name, so cutting at
        // the last dot would be wrong.
        QTest::newRow("renamed") << "/opt/x/mirova-setup-2.6" << "/cfg/mirova-setup-2.6/logs";
        // The name is shorter than the ending that is looked for, so it has to come through whole.
        QTest::newRow("short name kept whole") << "/opt/x/ab" << "/cfg/ab/logs";
    }
    void logFolderIsNamedAfterTheExecutable()
    {
        QFETCH(QString, path);
        QFETCH(QString, folder);
        QCOMPARE(startup::logFolder(path, "/cfg"), folder);
    }

    // The elevated copy logs into the folder of the process that started it, and glog keeps the
    // links and files of other severities there: only this process's own file takes the crash.
    void crashEvidenceGoesToThisProcesssLog_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("chosen");
        // The number after the last dot is the process id, matching the 23 passed in the test
        // slot.
        const QString mine = QStringLiteral("set_up_install_20240102-030405.23");
        QTest::newRow("beside the starter's log")
            << QStringList{"set_up_install_20240102-030400.123", mine} << mine;
        // Both names end in the digits 23, but the ids are 123 and 1023. The whole number after
        // the dot has to match, so nothing is chosen.
        QTest::newRow("pid as a suffix of another")
            << QStringList{"set_up_install_20240102-030400.123", "set_up_install_20240102-030400.1023"} << "";
        // Process ids are used again, so an older log can carry the same one. The time in the name
        // decides: 030405 is later than 030359.
        QTest::newRow("newest of its own") << QStringList{mine, "set_up_install_20240102-030359.23"} << mine;
        // None qualifies: the first has no process id, the second has ".dmp" behind it, and the
        // third has the right id but not the log's prefix.
        QTest::newRow("glog's link and other names")
            << QStringList{"InstallWizard.INFO", "set_up_install_20240102-030405.23.dmp", "x.23"} << "";
    }
    void crashEvidenceGoesToThisProcesssLog()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, chosen);
        QCOMPARE(crashevidence::logFileOf(names, 23), chosen);
    }

    void translationChoice_data()
    {
        QTest::addColumn<QStringList>("languages");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<bool>("translated");
        QTest::newRow("chinese first") << QStringList{"zh-CN", "en-US"} << "zh-CN" << true;
        QTest::newRow("english only") << QStringList{"en-US", "en"} << "en" << false;
        // A language with a translation wins over an English entry ahead of it, so the order of
        // the list alone does not decide.
        QTest::newRow("chinese second") << QStringList{"en-US", "zh-CN"} << "zh-CN" << true;
        // With nothing to choose from, the result is an empty name and a translator that stays
        // empty.
        QTest::newRow("empty list") << QStringList{} << "" << false;
    }
    void translationChoice()
    {
        QFETCH(QStringList, languages);
        QFETCH(QString, chosen);
        QFETCH(bool, translated);
        QTranslator translator;
        QCOMPARE(startup::chooseTranslation(languages, translator), chosen);
        // The name alone would not show that a translation was really loaded; an empty translator
        // means the texts stay as they are in the source.
        QCOMPARE(!translator.isEmpty(), translated);
        // Done for every row, so that no translation carries over to the next one. For a
        // translator that was never installed the call just returns false.
        QCoreApplication::removeTranslator(&translator);
    }
};

// Creates a QCoreApplication, which the cases need for applicationFilePath(), but no graphical
// one, so the test runs without a display. The moc output is included below because the class with
// Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(StartupTest)
#include "test_startup.moc"
