// User configuration: the workspace decision over an earlier installation, the configuration
// folder name and the copy of older versions' configuration files, on real files and folders.
#include <QCoreApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QtTest>

#include <cstdio>
#include <unistd.h>

#include "app/installerapp.h"
#include "core/folders.h"
#include "configtestsupport.h"
#include "platform/platform.h"

namespace {

// Checks how an installer run settles its workspace, names its configuration folder and carries
// old configuration files over. Most tests lay out an install folder and usr.ini files below a
// sandbox, build an InstallerApp, seed the window and its InstallRun, call initWorkspacePath or
// storeConfigPath, and compare the run, the edit field or the files on disk. Seeds usually differ
// from the expected outcome, so a call that does nothing fails. The write-probe test instead
// starts this program again as a child, which main recognises by its switch and which reports
// through standard output.
const char *const kMigratedFiles[] = {"config.ini", "defaultConf.ini", "rencentProject.csv", "2.bin",
                                      "tmsconf.ini"};
// Shared by the parent, which passes it as the first argument, and by main, which compares it
// before any test starts.
const char kProbeChildSwitch[] = "--write-probe-child";

// Relative ConfigPath/Path values are resolved below this folder, and storeConfigPath is expected
// to put its per-installation folder here too.
QString configurationRoot()
{
    return QString::fromStdString(platform::instance().knownFolder(platform::KnownFolder::RoamingAppData))
           + "/MirovaConfig";
}

// The lookup goes by object name and callers use the pointer directly, so the widget has to keep
// this name.
QLineEdit *workspaceEdit(MainWindow &window)
{
    return window.findChild<QLineEdit *>(QStringLiteral("edit_pathSpace"));
}

// Reads the widget's real state, not a flag in the run. In Qt a disabled parent also makes this
// false.
bool workspaceEditable(MainWindow &window) { return workspaceEdit(window)->isEnabled(); }

// The child half of the write-probe test: runs as a user who cannot write into the install
// folder and prints what initWorkspacePath left behind.
int runWriteProbeChild(int argc, char **argv)
{
    // Takes the place of main's application object: main enters this function before creating one,
    // and Qt allows only one per process.
    QApplication app(argc, argv);
    QuietSystemPlatform quietPlatform;
    // The swap comes before InstallerApp is built, so the window already starts on the quiet
    // platform. Being declared after quietPlatform, it is also destroyed before it.
    PlatformSwap swap(quietPlatform);
    const QString target = QString::fromLocal8Bit(argv[2]);
    InstallerApp windowApp(startup::StartKind::Interactive, "en-US");
    MainWindow &window = windowApp.window();
    InstallRun &run = window.run();
    run.setTargetPath(target);
    // These seeds tell the outcomes apart: a writable folder without a configured workspace would
    // give "<target>/Mirova WorkSpace" and an enabled field, while here the path and the disabled
    // field must survive. Only the fresh flag, seeded true, is expected to flip.
    run.setWorkSpacePath("/kept/Mirova WorkSpace");
    run.setFreshInstall(true);
    window.setWorkspaceEditable(false);
    window.run().initWorkspacePath();
    // The parent compares these four lines literally, so their names, order and format are a
    // contract with failingWriteProbeKeepsWorkspace. The probe is evaluated in this process, under
    // the child's user.
    std::printf("probe=%d\nworkspace=%s\nfresh=%d\neditable=%d\n", int(folders::canWrite(target)),
                run.workSpacePath().toUtf8().constData(), int(run.freshInstall()),
                int(workspaceEditable(window)));
    return 0;
}

}  // namespace

// Qt Test runs initTestCase first and cleanupTestCase last, and calls each test once for every row
// its "_data" partner adds. The quiet platform is a member so that it outlives all the tests that
// reach it through the global instance.
class TestUserConfig : public QObject
{
    Q_OBJECT

    QuietSystemPlatform mQuietPlatform;

private slots:
    void initTestCase() { platform::setInstance(&mQuietPlatform); }
    // Unhooks the global pointer while the member it points to still exists.
    void cleanupTestCase() { platform::setInstance(nullptr); }
    void configFolderName_data();
    void configFolderName();
    void earlierInstallation_data();
    void earlierInstallation();
    void noEarlierInstallation_data();
    void noEarlierInstallation();
    void failingWriteProbeKeepsWorkspace();
    void migrationByVersion_data();
    void migrationByVersion();
    void migrationNeverOverwrites();
};

// The names are fixed values because a changed result would make a later run look in another
// folder and miss the settings stored under the old name.
void TestUserConfig::configFolderName_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::newRow("drive letter upper") << "D:/Apps/Mirova Render" << "ab896f326bdd1c646bc6a3b0b0c9625a";
    // Same name as the row above: only the letter case of a drive followed by a slash is evened
    // out. Separators and the rest of the path count as written.
    QTest::newRow("drive letter lower gives the same") << "d:/Apps/Mirova Render" << "ab896f326bdd1c646bc6a3b0b0c9625a";
    QTest::newRow("backslashes give another") << "D:\\Apps\\Mirova Render" << "72d4101187d6925ae07bf78917593d6b";
    QTest::newRow("rest of the path keeps its case") << "/opt/mirova render" << "a195b9029c7bfa4312a2214b5697eb20";
    QTest::newRow("bare drive is not changed") << "d:" << "8d47be0fa48577283fa0982d024e9074";
    QTest::newRow("UTF-8 bytes") << QString::fromUtf8("c:/Program Files/中文") << "cbe7d35d68086c8cdcc93c735f8ccf2f";
}

void TestUserConfig::configFolderName()
{
    QFETCH(QString, path);
    QFETCH(QString, name);
    QCOMPARE(InstallRun::configFolderName(path), name);
}

// With "Mig" 1 the configured folder is taken as it is. Otherwise "Mirova WorkSpace" is appended,
// unless the last path component already is that name in any letter case.
void TestUserConfig::earlierInstallation_data()
{
    QTest::addColumn<QString>("pointer");    // "ConfigPath/Path": null = absent, "abs", "rel"
    QTest::addColumn<QString>("libDir");     // "libPath/Dir" in the pointed-at usr.ini
    QTest::addColumn<QString>("mig");        // "AssetMig/Mig": null = absent
    QTest::addColumn<bool>("chosen");        // the user had chosen a workspace before
    QTest::addColumn<QString>("workspace");  // "<target>" stands for the install folder
    QTest::addColumn<bool>("editable");

    QTest::newRow("own folder, not migrated") << QString() << "D:/Assets" << "0" << false
                                              << "D:/Assets/Mirova WorkSpace" << false;
    QTest::newRow("own folder, migrated") << QString() << "D:/Assets" << "1" << false << "D:/Assets" << false;
    QTest::newRow("mig missing counts as 0") << QString() << "D:/Assets" << QString() << false
                                             << "D:/Assets/Mirova WorkSpace" << false;
    QTest::newRow("suffix in another letter case") << QString() << "E:/work/mirova workspace" << "0" << false
                                                   << "E:/work/mirova workspace" << false;
    // The text ends in "Mirova WorkSpace", but the last component is "workMirova WorkSpace", so a
    // plain ends-with test would wrongly leave the suffix off.
    QTest::newRow("name without separator gets the suffix")
        << QString() << "E:/workMirova WorkSpace" << "0" << false << "E:/workMirova WorkSpace/Mirova WorkSpace"
        << false;
    // Two escape levels: the C++ literal yields "D:\\Assets" in the file, the INI reader turns
    // that into "D:\Assets", and the result must be "D:/Assets/mirova workspace".
    QTest::newRow("backslashes become slashes") << QString() << "D:\\\\Assets\\\\mirova workspace" << "0" << false
                                               << "D:/Assets/mirova workspace" << false;
    QTest::newRow("absolute pointer overrides a chosen workspace")
        << "abs" << "D:/Assets" << "1" << true << "D:/Assets" << false;
    QTest::newRow("relative pointer") << "rel" << "D:/Assets" << "0" << false << "D:/Assets/Mirova WorkSpace"
                                      << false;
    QTest::newRow("no workspace configured") << "rel" << "" << QString() << false
                                             << "<target>/Mirova WorkSpace" << true;
    // An empty "Dir" leaves the decision to the user: a workspace chosen before stays, otherwise
    // the row above applies and the install folder is proposed. The field is editable in both
    // cases.
    QTest::newRow("no workspace configured, chosen kept") << QString() << "" << "1" << true
                                                          << "/chosen/Mirova WorkSpace" << true;
}

void TestUserConfig::earlierInstallation()
{
    QFETCH(QString, pointer);
    QFETCH(QString, libDir);
    QFETCH(QString, mig);
    QFETCH(bool, chosen);
    QFETCH(QString, workspace);
    QFETCH(bool, editable);
    Sandbox box;
    const QString target = box.path("Apps/Mirova Render");
    // With a pointer, the tree's own usr.ini is a decoy that must not be read.
    makeInstalledTree(target, "2.6.1.0498", "[libPath]\nDir=Z:/Decoy\n[AssetMig]\nMig=1\n");

    // Without a pointer this stays the install folder, so the usr.ini written below replaces the
    // decoy.
    QString configDir = target;
    if (pointer == "abs") {
        configDir = box.path("C:/Cfg");  // a ":" marks the text as a full path
        // The temporary QSettings writes its file when it is destroyed at the end of this
        // statement, so the pointer is on disk before the run reads it.
        QSettings(target + "/config.ini", QSettings::IniFormat).setValue("ConfigPath/Path", configDir);
    } else if (pointer == "rel") {
        configDir = configurationRoot() + "/0123456789abcdef";
        QSettings(target + "/config.ini", QSettings::IniFormat).setValue("ConfigPath/Path", "0123456789abcdef");
    }
    // "Dir" is written even when empty, while a null mig leaves the whole AssetMig section out,
    // which is how "missing" differs from "0".
    QByteArray usrIni = "[libPath]\nDir=" + libDir.toUtf8() + "\n";
    if (!mig.isNull())
        usrIni += "[AssetMig]\nMig=" + mig.toUtf8() + "\n";
    writeTextFile(configDir + "/usr/usr.ini", usrIni);

    InstallerApp windowApp(startup::StartKind::Interactive, "en-US");

    MainWindow &window = windowApp.window();
    InstallRun &run = window.run();
    run.setTargetPath(target);
    run.setWorkSpacePath("/chosen/Mirova WorkSpace");
    run.setWorkSpaceChosen(chosen);
    run.setFreshInstall(true);
    // Seeded with the opposite of the expected state, so the call has to set the field in every
    // row.
    window.setWorkspaceEditable(!editable);
    window.run().initWorkspacePath();

    workspace.replace("<target>", target);
    QCOMPARE(run.workSpacePath(), workspace);
    QCOMPARE(run.freshInstall(), false);
    QCOMPARE(workspaceEditable(window), editable);
    // A workspace taken over from the installation replaces the user's choice, so the flag must be
    // cleared, as in the row that starts with chosen set to true.
    if (!editable)
        QCOMPARE(run.workSpaceChosen(), false);
    // The run keeps forward slashes and the field shows backslashes: "D:/Assets" appears as
    // "D:\Assets".
    QCOMPARE(workspaceEdit(window)->text(), QString(workspace).replace('/', '\\'));
}

void TestUserConfig::noEarlierInstallation_data()
{
    QTest::addColumn<bool>("chosen");
    QTest::addColumn<bool>("interrupted");  // a tree of a first installation killed before its end
    // The usr.ini of the install folder's configuration folder; null: there is none.
    QTest::addColumn<QByteArray>("configuredUsrIni");
    QTest::addColumn<QString>("expected");  // "<default>", "<chosen>" or the workspace itself
    // The key is "dir" here and "Dir" in other rows; both spellings have to be found.
    const QByteArray registered("[libPath]\ndir=/data/My Assets\n[AssetMig]\nMig=1\n");
    QTest::newRow("default workspace") << false << false << QByteArray() << "<default>";
    QTest::newRow("chosen workspace kept") << true << false << QByteArray() << "<chosen>";
    QTest::newRow("tree of an interrupted first installation") << false << true << QByteArray() << "<default>";
    // Killed after the registration wrote the user's workspace, before the run's end.
    QTest::newRow("interrupted after the workspace was registered")
        << false << true << registered << "/data/My Assets";
    // No AssetMig section counts as not migrated, so "/data" gains the suffix.
    QTest::newRow("interrupted, not yet migrated")
        << false << true << QByteArray("[libPath]\nDir=/data\n") << "/data/Mirova WorkSpace";
    // An empty "Dir" falls back to the default workspace here, not to the install folder as it
    // does for a completed installation.
    QTest::newRow("interrupted, the package's usr.ini without a workspace")
        << false << true << QByteArray("[libPath]\nDir=\n[AssetMig]\nMig=0\n") << "<default>";
    QTest::newRow("interrupted, a workspace chosen in this run wins") << true << true << registered << "<chosen>";
    // Settings left by an installation that is gone are no interrupted run of this installer.
    QTest::newRow("configuration folder without an interrupted tree") << false << false << registered << "<default>";
}

void TestUserConfig::noEarlierInstallation()
{
    QFETCH(bool, chosen);
    QFETCH(bool, interrupted);
    QFETCH(QByteArray, configuredUsrIni);
    QFETCH(QString, expected);
    Sandbox box;
    const QString target = box.path("Apps/Mirova Render");
    // Configuration files alone do not make an installation; the launcher does, unless the run
    // that put it there never completed.
    writeTextFile(target + "/usr/usr.ini", "[libPath]\nDir=D:/Assets\n");
    if (interrupted) {
        makeInstalledTree(target, "2.6.1.0498", "[libPath]\nDir=D:/Assets\n");
        // This marker alone turns the complete-looking tree above into an interrupted one; without
        // it the run would count as an update and D:/Assets would be used.
        writeTextFile(target + InstallRun::kIncompleteMarker, "");
    }
    // The test is for null, not empty: a null value means that no configuration folder is created
    // at all.
    if (!configuredUsrIni.isNull())
        writeTextFile(configurationRoot() + "/" + InstallRun::configFolderName(target) + "/usr/usr.ini",
                      configuredUsrIni);
    InstallerApp windowApp(startup::StartKind::Interactive, "en-US");
    MainWindow &window = windowApp.window();
    InstallRun &run = window.run();
    run.setTargetPath(target);
    run.setWorkSpacePath("/chosen/Mirova WorkSpace");
    run.setWorkSpaceChosen(chosen);
    run.setFreshInstall(false);
    window.setWorkspaceEditable(false);
    window.run().initWorkspacePath();

    // Worked out at run time, because the default depends on the free space of the machine's
    // drives.
    expected.replace("<default>", folders::maxFreeDrive() + "Mirova WorkSpace");
    expected.replace("<chosen>", "/chosen/Mirova WorkSpace");
    QCOMPARE(run.workSpacePath(), expected);
    QCOMPARE(run.freshInstall(), true);
    QCOMPARE(run.workSpaceChosen(), chosen);
    QVERIFY(workspaceEditable(window));
    QCOMPARE(workspaceEdit(window)->text(), QString(expected).replace('/', '\\'));
}

// The child prints its state and this side compares it. The branches differ in how the folder
// becomes unwritable: as root the child changes user, otherwise the folder loses its write
// permission.
void TestUserConfig::failingWriteProbeKeepsWorkspace()
{
    // An earlier installation without a configured workspace, in a folder this user cannot
    // write: the workspace and the controls stay as they were. As root every folder is writable,
    // so the check runs in a child process under an unprivileged user.
    QTemporaryDir shared(QDir::rootPath() + "tmp/mirova-probe-XXXXXX");
    QVERIFY(shared.isValid());
    // QTemporaryDir creates its folder for the owner only. Others need read and execute to reach
    // the program copy and the install folder, but get no write permission.
    QFile::setPermissions(shared.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                             | QFileDevice::ReadGroup | QFileDevice::ExeGroup
                                             | QFileDevice::ReadOther | QFileDevice::ExeOther);
    const QString target = shared.path() + "/Mirova Render";
    makeInstalledTree(target, "2.6.1.0498", "[AssetMig]\nMig=0\n");
    const QString home = shared.path() + "/home";
    QDir().mkpath(home);

    QProcess child;
    // The child gets its own home, configuration, cache and temporary folders, since those
    // inherited from this process may be closed to the other user.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home);
    environment.insert("XDG_CONFIG_HOME", home + "/.config");
    environment.insert("XDG_DATA_HOME", home + "/.local/share");
    environment.insert("XDG_CACHE_HOME", home + "/.cache");
    environment.insert("TMPDIR", home);
    environment.insert("MIROVA_SYSTEM_ROOT", home + "/system");
    environment.remove("XDG_RUNTIME_DIR");
    child.setProcessEnvironment(environment);
    // Error output goes straight through, so messages from the child stay visible and do not mix
    // with the four lines read from standard output.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);

    if (::geteuid() == 0) {
        // The unprivileged user runs a copy of this program from the shared folder, because the
        // build folder need not be readable by it.
        const QString copy = shared.path() + "/probe-child";
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), copy));
        QFile::setPermissions(copy, QFile::permissions(copy) | QFileDevice::ExeOther | QFileDevice::ReadOther);
        // Only home changes owner. The install folder stays with root, which is what makes the
        // child's probe fail.
        QVERIFY(QProcess::execute("chown", {"-R", "65534:65534", home}) == 0);
        // Clearing the groups drops root's supplementary ones, which could still grant access. The
        // "--" ends setpriv's own options, so the switch reaches the copy and main sees exactly
        // three arguments.
        child.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "--", copy,
                                kProbeChildSwitch, target});
    } else {
        QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        child.start(QCoreApplication::applicationFilePath(), {kProbeChildSwitch, target});
    }
    QVERIFY(child.waitForFinished(60000));
    const QString output = QString::fromUtf8(child.readAllStandardOutput());
    // Write permission returns before the comparisons, because a failing QCOMPARE leaves the
    // function at once and the temporary folder could then not be emptied.
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QCOMPARE(child.exitCode(), 0);
    const QStringList lines = output.split('\n', Qt::SkipEmptyParts);
    // "probe=0" proves the folder really was unwritable; "fresh=0" proves the installation was
    // recognised and the call did not simply return early.
    QCOMPARE(lines, QStringList({"probe=0", "workspace=/kept/Mirova WorkSpace", "fresh=0", "editable=0"}));
}

// Files are copied for versions below 2.5.0, compared number by number. "2.5" has fewer parts and
// so counts as lower than "2.5.0"; an empty or absent version counts as old.
void TestUserConfig::migrationByVersion_data()
{
    QTest::addColumn<QString>("oldVersion");  // null: config.ini without the key
    QTest::addColumn<bool>("copied");
    QTest::newRow("2.4.9") << "2.4.9" << true;
    // As text "2.10.0" sorts before "2.5.0" because '1' is less than '5'; as numbers 10 is greater
    // than 5, so nothing is copied.
    QTest::newRow("2.10.0 is newer, whatever its text sorts as") << "2.10.0" << false;
    QTest::newRow("2.4.10") << "2.4.10" << true;
    QTest::newRow("2.5") << "2.5" << true;
    QTest::newRow("10.0") << "10.0" << false;
    QTest::newRow("empty") << "" << true;
    QTest::newRow("missing") << QString() << true;
    QTest::newRow("2.5.0") << "2.5.0" << false;
    QTest::newRow("2.6.1.0498") << "2.6.1.0498" << false;
    QTest::newRow("3.0") << "3.0" << false;
}

void TestUserConfig::migrationByVersion()
{
    QFETCH(QString, oldVersion);
    QFETCH(bool, copied);
    Sandbox box;
    const QString target = box.path("Apps/Mirova Render");
    makeInstalledTree(target, oldVersion);
    for (const char *file : kMigratedFiles) {
        // makeInstalledTree has already written config.ini with the version under test;
        // overwriting it would remove the value that decides the row.
        if (QByteArray(file) != "config.ini")
            writeTextFile(target + "/" + file, QByteArray("old ") + file);
    }
    InstallerApp windowApp(startup::StartKind::Interactive, "en-US");
    MainWindow &window = windowApp.window();
    InstallRun &run = window.run();
    run.setTargetPath(target);
    window.run().storeConfigPath();

    QCOMPARE(run.configPath(), configurationRoot() + "/" + InstallRun::configFolderName(target));
    // The folder and its usr subfolder are expected in every row, whether or not files are copied.
    QVERIFY(QFileInfo(run.configPath() + "/usr").isDir());
    for (const char *file : kMigratedFiles) {
        const QString destination = run.configPath() + "/" + file;
        QCOMPARE(QFileInfo::exists(destination), copied);
        if (copied)
            QCOMPARE(readTextFile(destination), readTextFile(target + "/" + file));
    }
}

// Covers each file on its own: one already at the destination stays, one only in the old tree is
// copied, and one missing from both is skipped without creating an empty file.
void TestUserConfig::migrationNeverOverwrites()
{
    Sandbox box;
    const QString target = box.path("Apps/Mirova Render");
    makeInstalledTree(target, "2.4.9");
    writeTextFile(target + "/defaultConf.ini", "old defaults");
    writeTextFile(target + "/2.bin", "old binary");
    // tmsconf.ini and rencentProject.csv are missing in this tree.
    const QString configPath = configurationRoot() + "/" + InstallRun::configFolderName(target);
    // Written before storeConfigPath runs, so the configuration folder already exists with the
    // user's content although version 2.4.9 calls for copying.
    writeTextFile(configPath + "/config.ini", "[Mine]\nKeep=1\n");
    writeTextFile(configPath + "/2.bin", "my binary");

    InstallerApp windowApp(startup::StartKind::Interactive, "en-US");

    MainWindow &window = windowApp.window();
    InstallRun &run = window.run();
    run.setTargetPath(target);
    window.run().storeConfigPath();
    QCOMPARE(readTextFile(configPath + "/config.ini"), QByteArray("[Mine]\nKeep=1\n"));
    QCOMPARE(readTextFile(configPath + "/2.bin"), QByteArray("my binary"));
    QCOMPARE(readTextFile(configPath + "/defaultConf.ini"), QByteArray("old defaults"));
    QVERIFY(!QFileInfo::exists(configPath + "/tmsconf.ini"));
    QVERIFY(!QFileInfo::exists(configPath + "/rencentProject.csv"));

    // A second installation into the same folder leaves the copies alone.
    writeTextFile(target + "/defaultConf.ini", "newer defaults");
    // By now defaultConf.ini exists at the destination only because the first call copied it, so
    // an earlier copy is protected just like a file of the user's.
    window.run().storeConfigPath();
    QCOMPARE(readTextFile(configPath + "/defaultConf.ini"), QByteArray("old defaults"));
}

int main(int argc, char **argv)
{
    // Checked before QApplication and Qt Test see the arguments, since the child builds its own
    // application object and Qt Test would not know the switch.
    if (argc == 3 && qstrcmp(argv[1], kProbeChildSwitch) == 0)
        return runWriteProbeChild(argc, argv);
    QApplication app(argc, argv);
    TestUserConfig test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_userconfig.moc"
