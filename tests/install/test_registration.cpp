// System registration run for real against the platform layer: the registry values are read back
// from its store by key path and value name, the shortcuts and INI files from disk.
#include <QCoreApplication>
#include <QDirIterator>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QTranslator>
#include <QtTest>

#include "app/installerapp.h"
#include "configtestsupport.h"
#include "fullvolume.h"
#include "core/registry.h"
#include "install/inisettings.h"
#include "install/registration.h"
#include "install/userconfig.h"
#include "platform/fake/fakeplatform.h"
#include "platform/platform.h"

namespace {

// Starts with a backslash so it can be appended to a root. The registry calls take
// "\HKEY_CURRENT_USER" + kUninstall, while store paths have no leading backslash, as in
// "HKEY_USERS\" + sid + kUninstall.
const QString kUninstall = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Mirova Render";
// Unlike kUninstall this names its root, and it carries the leading backslash used with
// registry::setText and registry::setInteger.
const QString kProfileList =
    "\\HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";

// Takes its argument by value, so the caller keeps the slash form for disk checks and gets
// "/tmp/x/Apps" back as "\tmp\x\Apps" for comparison with registry data.
QString windowsForm(QString path) { return path.replace('/', '\\'); }

// Asks whichever platform is set at the time of the call, so a test that swaps the platform gets
// the folders of the swapped one from then on.
QString knownFolder(platform::KnownFolder folder)
{
    return QString::fromStdString(platform::instance().knownFolder(folder));
}

// Every value the store holds below one root, as "key path<TAB>value name" -> data. Key paths are
// lower-cased: registry keys compare without regard to letter case.
QMap<QString, QString> storeValues(const QString &root)
{
    // The map sorts by key, so two listings compare equal whatever order the values were written
    // in.
    QMap<QString, QString> values;
    for (const platform::RegistryEntry &entry : platform::instance().listRegistry(root.toStdString())) {
        // Integers become decimal text, so a number 0 and a text "0" look the same in these
        // comparisons.
        const QString data = entry.value.kind == platform::RegistryValue::Kind::Integer
                                 ? QString::number(entry.value.number)
                                 : QString::fromStdString(entry.value.text);
        // Only the key path is lower-cased; the value name keeps its letter case, so a wrongly
        // spelled name shows up as a difference. Two entries whose paths differ only in case and
        // share a value name would collapse into one.
        values.insert(QString::fromStdString(entry.keyPath).toLower() + "\t"
                          + QString::fromStdString(entry.valueName),
                      data);
    }
    return values;
}

// The values a Windows machine gets for an installation in target with version under root.
QMap<QString, QString> expectedValues(const QString &root, const QString &target,
                                      const QString &version, const QString &majorMinor)
{
    const QString dir = windowsForm(target);
    const QString launcher = dir + "\\mirova_launcher.exe";
    // The %1 is part of the stored text, the place where the shell puts the opened file. The
    // string is built by concatenation because QString::arg would replace it.
    const QString open = "\"" + launcher + "\" -startFile=\"%1\"";
    const QString uninstall = root + kUninstall;
    QMap<QString, QString> values;
    // Builds keys exactly as storeValues does: path lower-cased, then a tab, then the name as
    // given. Both must change together or no comparison can match.
    auto add = [&values](const QString &key, const QString &name, const QString &data) {
        values.insert(key.toLower() + "\t" + name, data);
    };
    // The value name "." is used as it stands for the value that belongs to the key itself; the
    // store lists it under that same name.
    add(root + "\\SOFTWARE\\Classes\\.mra", ".", "mirovarendermra");
    add(root + "\\SOFTWARE\\Classes\\mirovarendermra\\DefaultIcon", ".", "\"" + dir + "\\icons\\mra.ico\"");
    add(root + "\\SOFTWARE\\Classes\\mirovarendermra\\shell\\open\\command", ".", open);
    // The plain launcher path, without the quotes that the DefaultIcon and command values carry.
    add(uninstall, "DisplayIcon", launcher);
    add(uninstall, "DisplayName", "Mirova Render " + version);
    add(uninstall, "DisplayVersion", version);
    add(uninstall, "UninstallString", dir + "\\Uninstall.exe");
    add(root + "\\SOFTWARE\\Classes\\.mrs", ".", "mirovarender");
    add(root + "\\SOFTWARE\\Classes\\mirovarender\\shell\\open\\command", ".", open);
    add(root + "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\mirova_launcher.exe", ".", launcher);
    add(root + "\\SOFTWARE\\Classes\\mirovarender\\DefaultIcon", ".", "\"" + dir + "\\icons\\document.ico\"");
    // The version's first two parts end the value name: "2.6.1.0498" gives "BenchmarkPath_2.6",
    // and an empty version leaves just "BenchmarkPath_". This is the twelfth value, six of them
    // below Classes and five in the uninstall key.
    add(uninstall, "BenchmarkPath_" + majorMinor, launcher);
    return values;
}

// Registration's own values: the window itself may keep other values (the client id) elsewhere.
QMap<QString, QString> registrationValues(const QString &root)
{
    QMap<QString, QString> values;
    const QMap<QString, QString> all = storeValues(root);
    for (auto it = all.begin(); it != all.end(); ++it) {
        // The prefixes are lower-cased because the map's keys are. ProfileList also lies below
        // software\microsoft\, so a test that puts profiles into the machine hive has to take them
        // out of the result itself.
        if (it.key().startsWith(root.toLower() + "\\software\\classes\\")
            || it.key().startsWith(root.toLower() + "\\software\\microsoft\\"))
            values.insert(it.key(), it.value());
    }
    return values;
}

// "key<TAB>name<TAB>data" lines, for readable comparisons.
QStringList lines(const QMap<QString, QString> &values)
{
    // Keeps the map's sorted order, so a failed list comparison points at the first value that
    // differs.
    QStringList result;
    for (auto it = values.begin(); it != values.end(); ++it)
        result.append(it.key() + "\t" + it.value());
    return result;
}

// The registration a run makes for an installed tree, without a window: the target as the run
// hands it over (the workspace in the sandbox, current user and fresh install unless said), with
// its configuration folder made and older files migrated first, as the run does before the
// extraction.
struct Registration {
    // Filled completely by the constructor and then handed unchanged to
    // registration::registerInstallation. A test that needs earlier settings writes them between
    // construction and registerInstallation(), when the configuration path is already known.
    InstallTarget target;

    Registration(const Sandbox &box, const QString &targetPath, bool currentUserOnly = true, bool fresh = true)
    {
        target.targetPath = targetPath;
        target.workSpacePath = box.path("Work/Mirova WorkSpace");
        target.currentUserOnly = currentUserOnly;
        target.freshInstall = fresh;
        target.configPath = userconfig::storeConfigPath(targetPath);
    }
    bool registerInstallation() const { return !registration::registerInstallation(target).failed(); }
    // The registration's first failure, if any.
    failure::Failure firstFailure() const { return registration::registerInstallation(target); }
    const QString &configPath() const { return target.configPath; }
    const QString &workSpacePath() const { return target.workSpacePath; }
};

// A user hive counts as loaded while its file exists.
void loadUserHive(const Sandbox &box, const QString &sid)
{
    // An empty file is enough. A profile listed in ProfileList without this call stands for a user
    // who is not signed in.
    writeTextFile(box.path("system/var/lib/mirova-registry/HKEY_USERS/" + sid + ".reg"), "");
}

}  // namespace

class TestRegistration : public QObject
{
    Q_OBJECT

    QuietSystemPlatform mQuietPlatform;

private slots:
    void initTestCase() { platform::setInstance(&mQuietPlatform); }
    void cleanupTestCase() { platform::setInstance(nullptr); }
    void currentUserInstall();
    void allUsersInstall();
    void majorMinorOfVersion_data();
    void majorMinorOfVersion();
    void existingConfigurationKeepsSettings_data();
    void existingConfigurationKeepsSettings();
    void userSettingsFreshOrUpgrade_data();
    void userSettingsFreshOrUpgrade();
    void chineseShortcutNames();
    void deniedMachineHiveFailsRegistration();
    void refusedValueOrLink_data();
    void refusedValueOrLink();
    void refusedRegistrationInChinese();
    void noApplicationDataFolder();
    void regdumpKeepsOneValuePerLine();
    void nearlyFullConfigurationVolume_data();
    void nearlyFullConfigurationVolume();
    void runKilledBeforeRegistrationEndKeepsWorkspace();
};

void TestRegistration::currentUserInstall()
{
    Sandbox box;
    const QString target = box.path("Apps/Mirova Render");
    // Puts the version into the tree's config.ini, from which registration has to take it; the
    // Registration object is not told the version.
    makeInstalledTree(target, "2.6.1.0498");
    const Registration run(box, target);
    QVERIFY(run.registerInstallation());

    // Row 3 read back by key path and value name: the quoted launcher, a blank, the switch.
    QCOMPARE(registry::value("\\HKEY_CURRENT_USER\\SOFTWARE\\Classes\\mirovarendermra\\shell\\open\\command", ".")
                 .toString(),
             "\"" + windowsForm(target) + "\\mirova_launcher.exe\" -startFile=\"%1\"");
    // Compares the whole set, so a value too many fails as surely as one left out.
    QCOMPARE(lines(registrationValues("HKEY_CURRENT_USER")),
             lines(expectedValues("HKEY_CURRENT_USER", target, "2.6.1.0498", "2.6")));
    // Uses the unfiltered listing: a current-user installation may not leave anything at all in
    // the machine hive or in another user's hive.
    QVERIFY(storeValues("HKEY_LOCAL_MACHINE").isEmpty());
    QVERIFY(storeValues("HKEY_USERS").isEmpty());

    const QString launcher = target + "/mirova_launcher.exe";
    const QString desktopLink = knownFolder(platform::KnownFolder::UserDesktop) + "/Mirova Render.lnk";
    const QString menuLink =
        knownFolder(platform::KnownFolder::UserPrograms) + "/Mirova Render/Mirova Render.lnk";
    QVERIFY(desktopLink.startsWith(box.path("home")));
    // canonicalFilePath follows links and returns an empty string for a path that does not exist,
    // so a shortcut that is absent or dangling cannot match a launcher that is there.
    QCOMPARE(QFileInfo(desktopLink).canonicalFilePath(), QFileInfo(launcher).canonicalFilePath());
    QCOMPARE(QFileInfo(menuLink).canonicalFilePath(), QFileInfo(launcher).canonicalFilePath());

    // The installed tree points at its configuration folder by bare name; the configuration
    // folder got the tree's config.ini and usr.ini.
    const QString name = InstallRun::configFolderName(target);
    QCOMPARE(QSettings(target + "/config.ini", QSettings::IniFormat).value("ConfigPath/Path").toString(), name);
    // The folder name depends on the target path alone, so the pointer in the tree and the real
    // folder must end in the same name for the application to find its settings.
    QVERIFY(run.configPath().endsWith("/MirovaConfig/" + name));
    QCOMPARE(QSettings(run.configPath() + "/config.ini", QSettings::IniFormat)
                 .value("Version/InstallerVersion").toString(),
             QString("2.6.1.0498"));
    QCOMPARE(QSettings(run.configPath() + "/usr/usr.ini", QSettings::IniFormat)
                 .value("libPath/Dir").toString(),
             run.workSpacePath());

    // Our own command shows the same store.
    QProcess regdump;
    // A separate process sees only what has really been saved, so this also shows that the values
    // do not live just in this process's memory.
    regdump.start(REGDUMP_PATH, QStringList());
    QVERIFY(regdump.waitForFinished(30000));
    QCOMPARE(regdump.exitCode(), 0);
    // The output ends with a line break, whose empty last piece is dropped. From here on this
    // variable hides the helper function lines(), so comparisons that use the helper have to stand
    // above it.
    const QStringList lines = QString::fromUtf8(regdump.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    const QString row3 = "HKEY_CURRENT_USER\\SOFTWARE\\Classes\\mirovarendermra\\shell\\open\\command\t.\t\""
                         + windowsForm(target) + "\\mirova_launcher.exe\" -startFile=\"%1\"";
    QVERIFY2(lines.contains(row3, Qt::CaseInsensitive), qPrintable(lines.join('\n')));
    // Six values below Classes: the two extensions .mra and .mrs, and an icon and an open command
    // for each of the two document classes.
    QCOMPARE(lines.filter("HKEY_CURRENT_USER\\SOFTWARE\\Classes\\", Qt::CaseInsensitive).size(), 6);
}

void TestRegistration::allUsersInstall()
{
    Sandbox box;
    const QString target = box.path("Program Files/Mirova Render");
    makeInstalledTree(target, "2.6.1.0498");
    // Two real users, the system profile and one profile kept outside \Users\, their hives loaded.
    const QStringList sids = {"S-1-5-18", "S-1-5-21-1001", "S-1-5-21-1002", "S-1-5-21-1003"};
    const QStringList images = {"%systemroot%\\system32\\config\\systemprofile", "C:\\Users\\alice",
                                "D:\\Users\\bob", "D:\\Profiles\\carol"};
    for (int i = 0; i < sids.size(); ++i) {
        // These entries go into the machine hive that the installation also writes to, so they are
        // removed again before the machine values are compared.
        QVERIFY(registry::setText(kProfileList + "\\" + sids[i], "ProfileImagePath", images[i]));
        QVERIFY(registry::setInteger(kProfileList + "\\" + sids[i], "Flags", 0));
        loadUserHive(box, sids[i]);
    }
    // A user who is not signed in: the hive is not loaded, the write fails silently.
    QVERIFY(registry::setText(kProfileList + "\\S-1-5-21-1004", "ProfileImagePath", "C:\\Users\\dave"));
    QVERIFY(registry::setText(kProfileList, "ProfilesDirectory", "%SystemDrive%\\Users\\"));

    const Registration run(box, target, false);
    QVERIFY(run.registerInstallation());

    QMap<QString, QString> machine = registrationValues("HKEY_LOCAL_MACHINE");
    // keys() returns a separate list, so removing entries from the map inside the loop does not
    // disturb the iteration.
    for (const QString &key : machine.keys()) {
        // Lower case, as the map's keys are. This matches the ProfileList key itself and each
        // profile below it.
        if (key.contains("\\profilelist"))
            machine.remove(key);
    }
    QCOMPARE(lines(machine), lines(expectedValues("HKEY_LOCAL_MACHINE", target, "2.6.1.0498", "2.6")));
    // An all-users installation puts its entries in the machine hive instead of the current
    // user's, not in both.
    QVERIFY(registrationValues("HKEY_CURRENT_USER").isEmpty());

    // DisplayIcon for the profiles under \Users\ only, and nothing else in any user hive.
    QMap<QString, QString> expectedUsers;
    for (const QString &sid : {QString("S-1-5-21-1001"), QString("S-1-5-21-1002")})
        expectedUsers.insert(("HKEY_USERS\\" + sid + kUninstall).toLower() + "\tDisplayIcon",
                             windowsForm(target) + "\\mirova_launcher.exe");
    QCOMPARE(lines(storeValues("HKEY_USERS")), lines(expectedUsers));

    const QString launcher = QFileInfo(target + "/mirova_launcher.exe").canonicalFilePath();
    const QString desktopLink = knownFolder(platform::KnownFolder::CommonDesktop) + "/Mirova Render.lnk";
    const QString menuLink =
        knownFolder(platform::KnownFolder::CommonPrograms) + "/Mirova Render/Mirova Render.lnk";
    // Makes sure that the shared folders lie in the sandbox, so the links checked below are not
    // those of the machine running the test.
    QVERIFY(desktopLink.startsWith(box.path("system")));
    QVERIFY(menuLink.startsWith(box.path("system")));
    QCOMPARE(QFileInfo(desktopLink).canonicalFilePath(), launcher);
    QCOMPARE(QFileInfo(menuLink).canonicalFilePath(), launcher);
    QVERIFY(!QFileInfo::exists(knownFolder(platform::KnownFolder::UserDesktop) + "/Mirova Render.lnk"));
}

void TestRegistration::majorMinorOfVersion_data()
{
    QTest::addColumn<QString>("version");  // null: no version in config.ini
    QTest::addColumn<QString>("majorMinor");
    QTest::newRow("four parts") << "2.6.1.0498" << "2.6";
    QTest::newRow("two parts") << "2.6" << "2.6";
    QTest::newRow("one part") << "3" << "3";
    // "" writes an empty version into config.ini and a null string writes none. Both must end in
    // the same registry values: DisplayName keeps its trailing blank as "Mirova Render ", and the
    // last value is named "BenchmarkPath_".
    QTest::newRow("empty") << "" << "";
    QTest::newRow("missing") << QString() << "";
}

void TestRegistration::majorMinorOfVersion()
{
    QFETCH(QString, version);
    QFETCH(QString, majorMinor);
    Sandbox box;
    const QString target = box.path("Apps/Mirova Render");
    makeInstalledTree(target, version);
    const Registration run(box, target);
    QVERIFY(run.registerInstallation());

    QCOMPARE(lines(registrationValues("HKEY_CURRENT_USER")),
             lines(expectedValues("HKEY_CURRENT_USER", target, version, majorMinor)));
    const QString uninstall = "\\HKEY_CURRENT_USER" + kUninstall;
    // Reads the two version-dependent values once more through the registry interface, by exact
    // name, independently of the listing used above.
    QCOMPARE(registry::value(uninstall, "DisplayName").toString(), "Mirova Render " + version);
    QCOMPARE(registry::value(uninstall, "BenchmarkPath_" + majorMinor).toString(),
             windowsForm(target) + "\\mirova_launcher.exe");
}

void TestRegistration::existingConfigurationKeepsSettings_data()
{
    QTest::addColumn<QString>("newVersion");
    QTest::addColumn<QString>("expectedVersion");
    QTest::newRow("new version replaces the old") << "2.6.1.0498" << "2.6.1.0498";
    // Without a version in the tree, the user's 2.0 has to stay and must not be overwritten with
    // an empty text.
    QTest::newRow("no new version keeps the old") << QString() << "2.0";
}

void TestRegistration::existingConfigurationKeepsSettings()
{
    QFETCH(QString, newVersion);
    QFETCH(QString, expectedVersion);
    Sandbox box;
    const QString target = box.path("Apps/Mirova Render");
    makeInstalledTree(target, newVersion);
    const Registration run(box, target);
    const QString userConfig = run.configPath() + "/config.ini";
    // Written after the Registration is constructed, since that supplies the folder, and before
    // registering, so registration finds an existing file and has to merge into it.
    writeTextFile(userConfig, "[Version]\nInstallerVersion=2.0\n[Render]\nQuality=ultra\nRecent=C:/a.mra\n");
    QVERIFY(run.registerInstallation());

    QSettings settings(userConfig, QSettings::IniFormat);
    QCOMPARE(settings.value("Version/InstallerVersion").toString(), expectedVersion);
    QCOMPARE(settings.value("Render/Quality").toString(), QString("ultra"));
    QCOMPARE(settings.value("Render/Recent").toString(), QString("C:/a.mra"));
    // The three seeded keys and no others: the ConfigPath/Path pointer belongs in the tree's
    // config.ini and must not spread to the user's copy.
    QCOMPARE(settings.allKeys().size(), 3);
}

void TestRegistration::userSettingsFreshOrUpgrade_data()
{
    QTest::addColumn<bool>("fresh");
    QTest::addColumn<QByteArray>("existingUsrIni");  // empty: none in the configuration folder
    QTest::addColumn<QString>("expectedDir");        // "=workspace" stands for the workspace
    QTest::addColumn<int>("expectedMig");
    QTest::addColumn<bool>("expectForce");
    QTest::addColumn<bool>("expectPackageSettings");

    // The package's usr.ini spells the key "Dir"; a fresh install writes "libPath/dir" into it.
    QTest::newRow("fresh, copied from the package") << true << QByteArray() << "=workspace" << 1 << false << true;
    // The earlier file spells the key "DIR", a third spelling beside "Dir" and "dir". The
    // workspace must replace E:/Assets under that one key, Mig goes from 0 to 1, and the package's
    // View/Grid is not brought in.
    QTest::newRow("fresh, earlier file kept and updated")
        << true << QByteArray("[libPath]\nDIR=E:/Assets\n[AssetMig]\nMig=0\n") << "=workspace" << 1 << false << false;
    // An upgrade does not redirect the user's asset folder. It records the workspace in
    // ShouldMig/Force and leaves dir and Mig as they were.
    QTest::newRow("upgrade leaves dir and mig")
        << false << QByteArray("[libPath]\nDir=E:/Assets\n[AssetMig]\nMig=0\n") << "E:/Assets" << 0 << true << false;
    // The package's file is copied as it is, so C:/Packaged and Mig=0 remain, and ShouldMig/Force
    // is added as in any upgrade.
    QTest::newRow("upgrade, copied from the package") << false << QByteArray() << "C:/Packaged" << 0 << true << true;
}

void TestRegistration::userSettingsFreshOrUpgrade()
{
    QFETCH(bool, fresh);
    QFETCH(QByteArray, existingUsrIni);
    QFETCH(QString, expectedDir);
    QFETCH(int, expectedMig);
    QFETCH(bool, expectForce);
    QFETCH(bool, expectPackageSettings);
    Sandbox box;
    const QString target = box.path("Apps/Mirova Render");
    // The package's values tell the sources apart: C:/Packaged differs from the E:/Assets of an
    // earlier file, Mig=0 differs from the 1 of a fresh install, and View/Grid occurs only here.
    makeInstalledTree(target, "2.6.1.0498", "[libPath]\nDir=C:/Packaged\n[AssetMig]\nMig=0\n[View]\nGrid=1\n");
    const Registration run(box, target, true, fresh);
    const QString usrIni = run.configPath() + "/usr/usr.ini";
    if (!existingUsrIni.isEmpty())
        writeTextFile(usrIni, existingUsrIni);
    QVERIFY(run.registerInstallation());

    // Looks at the spellings in the file itself. A second spelling beside the first would leave
    // two competing folders, and which one counts would depend on how the reader treats letter
    // case.
    const QStringList dirKeys = spellingsOf(usrIni, "libPath/dir");
    QCOMPARE(dirKeys.size(), 1);  // "libPath/Dir" and "libPath/dir" are one key
    QSettings settings(usrIni, QSettings::IniFormat);
    // The marker text is resolved here because the sandbox, and with it the workspace path, does
    // not exist yet when the data rows are built.
    QCOMPARE(settings.value(dirKeys.first()).toString(),
             expectedDir == "=workspace" ? run.workSpacePath() : expectedDir);
    QCOMPARE(settings.value("AssetMig/Mig").toInt(), expectedMig);
    QCOMPARE(settings.contains("ShouldMig/Force"), expectForce);
    if (expectForce)
        QCOMPARE(settings.value("ShouldMig/Force").toString(), run.workSpacePath());
    QCOMPARE(settings.contains("View/Grid"), expectPackageSettings);
}

void TestRegistration::chineseShortcutNames()
{
    QTranslator translator;
    // Checked before the translator is installed, so a skipped run leaves the application's
    // language as it was.
    if (!translator.load(":/i18n/InstallWizard_zh_CN.qm"))
        QSKIP("the Chinese translation is not among the resources of this build");
    // Must precede the registration, because the shortcut names are translated while it runs.
    QCoreApplication::installTranslator(&translator);
    Sandbox box;
    const QString target = box.path("Apps/Mirova Render");
    makeInstalledTree(target, "2.6.1.0498");
    {
        const Registration run(box, target);
        QVERIFY(run.registerInstallation());
    }
    // The later tests expect the English names, and the translator is a local object that must not
    // stay installed beyond this function.
    QCoreApplication::removeTranslator(&translator);

    const QString name = QString::fromUtf8("Mirova渲染器");
    const QString launcher = QFileInfo(target + "/mirova_launcher.exe").canonicalFilePath();
    QCOMPARE(QFileInfo(knownFolder(platform::KnownFolder::UserDesktop) + "/" + name + ".lnk").canonicalFilePath(),
             launcher);
    // The translated name is used twice in the programs menu, for the folder and for the link
    // inside it.
    QCOMPARE(QFileInfo(knownFolder(platform::KnownFolder::UserPrograms) + "/" + name + "/" + name + ".lnk")
                 .canonicalFilePath(),
             launcher);
    // The uninstall entry keeps its fixed English texts.
    QCOMPARE(registry::value("\\HKEY_CURRENT_USER" + kUninstall, "DisplayName").toString(),
             QString("Mirova Render 2.6.1.0498"));
}

void TestRegistration::deniedMachineHiveFailsRegistration()
{
    // An all-users registration without the right to write the machine hive: every machine-wide
    // write fails, the registration names the first and fails, and the rest of it still happens
    // but for the uninstall entry.
    Sandbox box;
    const QString target = box.path("Apps/Mirova Render");
    makeInstalledTree(target, "2.6.1.0498");
    platform::FakePlatform fake;
    fake.knownFolders[platform::KnownFolder::RoamingAppData] = box.path("home/AppData/Roaming").toStdString();
    fake.knownFolders[platform::KnownFolder::CommonDesktop] = box.path("Public/Desktop").toStdString();
    fake.knownFolders[platform::KnownFolder::CommonPrograms] = box.path("ProgramData/Programs").toStdString();
    fake.knownFolders[platform::KnownFolder::UserDesktop] = box.path("home/Desktop").toStdString();
    fake.knownFolders[platform::KnownFolder::UserPrograms] = box.path("home/Programs").toStdString();
    fake.writeRegistry((kProfileList + "\\S-1-5-21-1001").toStdString(), "ProfileImagePath",
                       platform::textValue("C:\\Users\\alice"));
    fake.deniedHives.insert("HKEY_LOCAL_MACHINE");
    fake.registryWrites.clear();
    PlatformSwap swap(fake);
    {
        fake.registryWrites.clear();
        fake.associationNotifications.clear();
        writeTextFile(target + InstallRun::kIncompleteMarker, "");
        const Registration run(box, target, false);
        const failure::Failure failed = run.firstFailure();
        QCOMPARE(int(failed.reason), int(failure::Reason::RegistrationFailed));
        QCOMPARE(failed.detail, QString("HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\.mra"));
        QVERIFY(QFileInfo::exists(target + InstallRun::kIncompleteMarker));

        for (const auto &write : fake.registryWrites)
            QVERIFY2(!QString::fromStdString(write.first).startsWith("HKEY_LOCAL_MACHINE", Qt::CaseInsensitive),
                     write.first.c_str());
        QCOMPARE(fake.registryText("HKEY_USERS\\S-1-5-21-1001" + kUninstall.toStdString(), "DisplayIcon"),
                 (windowsForm(target) + "\\mirova_launcher.exe").toStdString());
        QCOMPARE(int(fake.shortcuts.size()), 2);
        QCOMPARE(QString::fromStdString(fake.shortcuts[0].linkPath), box.path("Public/Desktop/Mirova Render.lnk"));
        QCOMPARE(QString::fromStdString(fake.shortcuts[1].linkPath),
                 box.path("ProgramData/Programs/Mirova Render/Mirova Render.lnk"));
        QVERIFY(QFileInfo(box.path("ProgramData/Programs/Mirova Render")).isDir());
        QCOMPARE(QSettings(run.configPath() + "/usr/usr.ini", QSettings::IniFormat).value("libPath/Dir").toString(),
                 run.workSpacePath());
        QCOMPARE(fake.associationNotifications, std::vector<bool>{false});
    }
}

void TestRegistration::refusedValueOrLink_data()
{
    // What the store or the system refuses ("key" alone: all of the key's values; "key" with
    // "value": that value only; "link": "desktop" or "menu"), the value or link the failure names
    // (a link below home/) and how many values of the uninstall entry are written.
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("named");
    QTest::addColumn<int>("uninstallValues");
    const QString classes = "HKEY_CURRENT_USER\\SOFTWARE\\Classes\\";
    const QString appPaths = "HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\mirova_launcher.exe";
    QTest::newRow("a file type") << classes + ".mra" << "" << "" << classes + ".mra" << 0;
    QTest::newRow("the application's path") << appPaths << "" << "" << appPaths << 0;
    QTest::newRow("the desktop link") << "" << "" << "desktop" << "Desktop/Mirova Render.lnk" << 0;
    QTest::newRow("the menu link") << "" << "" << "menu" << "Programs/Mirova Render/Mirova Render.lnk" << 0;
    QTest::newRow("a file type and a link: the first named")
        << classes + "mirovarender\\shell\\open\\command" << "" << "desktop"
        << classes + "mirovarender\\shell\\open\\command" << 0;
    QTest::newRow("the uninstall entry's version: the entry stops there")
        << "HKEY_CURRENT_USER" + kUninstall << "DisplayVersion" << ""
        << "HKEY_CURRENT_USER" + kUninstall + "\\DisplayVersion" << 2;
}

// A registry value or a link the system refuses: the registration fails naming the first one,
// writes every other file type and link, and keeps the installation from looking present (no
// uninstall entry, or none past a refused value of it; the incomplete marker stays).
void TestRegistration::refusedValueOrLink()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, link);
    QFETCH(QString, named);
    QFETCH(int, uninstallValues);
    Sandbox box;
    const QString target = box.path("Apps/Mirova Render");
    makeInstalledTree(target, "2.6.1.0498");
    writeTextFile(target + InstallRun::kIncompleteMarker, "");
    platform::FakePlatform fake;
    fake.knownFolders[platform::KnownFolder::RoamingAppData] = box.path("home/AppData/Roaming").toStdString();
    fake.knownFolders[platform::KnownFolder::UserDesktop] = box.path("home/Desktop").toStdString();
    fake.knownFolders[platform::KnownFolder::UserPrograms] = box.path("home/Programs").toStdString();
    if (!key.isEmpty() && value.isEmpty())
        fake.deniedKeys.insert(key.toStdString());
    if (!value.isEmpty())
        fake.deniedValues.insert({key.toStdString(), value.toStdString()});
    const QString desktopLink = box.path("home/Desktop/Mirova Render.lnk");
    const QString menuLink = box.path("home/Programs/Mirova Render/Mirova Render.lnk");
    if (!link.isEmpty())
        fake.refusedLinks.insert((link == "desktop" ? desktopLink : menuLink).toStdString());
    if (named.endsWith(".lnk"))
        named = box.path("home/" + named);
    PlatformSwap swap(fake);

    const Registration run(box, target);
    const failure::Failure failed = run.firstFailure();

    QCOMPARE(int(failed.reason), int(failure::Reason::RegistrationFailed));
    QCOMPARE(failed.detail, named);
    QCOMPARE(failed.code, -6);
    QCOMPARE(failure::userText(failed), "The installation could not be registered (" + named + ").");
    QVERIFY(QFileInfo::exists(target + InstallRun::kIncompleteMarker));
    // Every value but the refused ones, the uninstall entry only up to its refused value.
    QMap<QString, QString> expected = expectedValues("HKEY_CURRENT_USER", target, "2.6.1.0498", "2.6");
    const QString uninstall = ("HKEY_CURRENT_USER" + kUninstall).toLower() + "\t";
    const QStringList entryInOrder = {"DisplayIcon", "DisplayName", "DisplayVersion", "UninstallString",
                                      "BenchmarkPath_2.6"};
    for (int n = uninstallValues; n < entryInOrder.size(); ++n)
        expected.remove(uninstall + entryInOrder[n]);
    if (!key.isEmpty() && value.isEmpty())
        expected.remove(key.toLower() + "\t.");
    QCOMPARE(lines(registrationValues("HKEY_CURRENT_USER")), lines(expected));
    QCOMPARE(int(fake.shortcuts.size()), 2);
    QCOMPARE(QString::fromStdString(fake.shortcuts[0].linkPath), desktopLink);
    QCOMPARE(QString::fromStdString(fake.shortcuts[1].linkPath), menuLink);
    // The user's settings came before any of it and are whole.
    QCOMPARE(IniSettings(run.configPath() + "/usr/usr.ini").text("libPath/Dir"), run.workSpacePath());
    QCOMPARE(fake.associationNotifications, std::vector<bool>{false});
}

// The window and the unattended run show the refusal in the interface language.
void TestRegistration::refusedRegistrationInChinese()
{
    QTranslator translator;
    if (!translator.load(":/i18n/InstallWizard_zh_CN.qm"))
        QSKIP("the Chinese translation is not among the resources of this build");
    QCoreApplication::installTranslator(&translator);
    const QString text = failure::userText(failure::of(failure::Reason::RegistrationFailed, "C:\\Users\\Public\\Desktop\\Mirova Render.lnk"));
    QCoreApplication::removeTranslator(&translator);
    QCOMPARE(text, QString::fromUtf8("无法注册本次安装（C:\\Users\\Public\\Desktop\\Mirova Render.lnk）。"));
}

void TestRegistration::noApplicationDataFolder()
{
    // A system that names no application-data folder: no configuration folder is made (it would
    // land at the file-system root) and registration still writes the registry and the links.
    Sandbox box;
    const QString target = box.path("Apps/Mirova Render");
    makeInstalledTree(target, "2.6.1.0498");
    // RoamingAppData is deliberately left unset; only the two folders for the shortcuts are named.
    platform::FakePlatform fake;
    fake.knownFolders[platform::KnownFolder::UserDesktop] = box.path("home/Desktop").toStdString();
    fake.knownFolders[platform::KnownFolder::UserPrograms] = box.path("home/Programs").toStdString();
    PlatformSwap swap(fake);
    // Noted before the run, so files that already lie at the root of the test machine are not
    // blamed on registration. If any one of the three exists, all three checks below are skipped.
    const bool rootFilesBefore = QFileInfo::exists("/MirovaConfig") || QFileInfo::exists("/config.ini")
                                 || QFileInfo::exists("/usr/usr.ini");

    const Registration run(box, target);
    QVERIFY(run.configPath().isEmpty());
    QVERIFY(run.registerInstallation());

    if (!rootFilesBefore) {
        QVERIFY(!QFileInfo::exists("/MirovaConfig"));
        QVERIFY(!QFileInfo::exists("/config.ini"));
        QVERIFY(!QFileInfo::exists("/usr/usr.ini"));
    }
    QCOMPARE(fake.registryText("HKEY_CURRENT_USER" + kUninstall.toStdString(), "DisplayVersion"),
             std::string("2.6.1.0498"));
    QCOMPARE(int(fake.shortcuts.size()), 2);
    QCOMPARE(fake.associationNotifications, std::vector<bool>{false});
}

void TestRegistration::regdumpKeepsOneValuePerLine()
{
    Sandbox box;
    // A tab and a line break would add a field and a line to the output, so the command has to
    // write them as the visible texts \x09 and \x0a.
    QVERIFY(registry::setText("\\HKEY_CURRENT_USER\\SOFTWARE\\Odd", "two\tparts", "line one\nline two"));
    QVERIFY(registry::setInteger("\\HKEY_LOCAL_MACHINE\\SOFTWARE\\Odd", "Count", 42));
    QVERIFY(registry::setText("\\HKEY_CURRENT_USER\\SOFTWARE\\Odd", ".", QString::fromUtf8("Mirova渲染器")));
    QProcess regdump;
    regdump.start(REGDUMP_PATH, QStringList());
    QVERIFY(regdump.waitForFinished(30000));
    QCOMPARE(regdump.exitCode(), 0);
    // A fresh store: exactly these three values, roots in their fixed order, each on one line.
    const QStringList lines = QString::fromUtf8(regdump.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    // The order is not that of writing: "." was set last but comes before "two\tparts" in the same
    // key, and the machine hive follows the current user's although its value was written second.
    QCOMPARE(lines, QStringList({QString::fromUtf8("HKEY_CURRENT_USER\\SOFTWARE\\Odd\t.\tMirova渲染器"),
                                 "HKEY_CURRENT_USER\\SOFTWARE\\Odd\ttwo\\x09parts\tline one\\x0aline two",
                                 "HKEY_LOCAL_MACHINE\\SOFTWARE\\Odd\tCount\t42"}));
}

void TestRegistration::nearlyFullConfigurationVolume_data()
{
    QTest::addColumn<bool>("fresh");
    QTest::addColumn<int>("freePages");
    // Eight rows, two for each page count. How far registration gets depends on the space left, so
    // the test accepts success as well as failure and checks that the files match the reported
    // outcome.
    for (int pages = 1; pages <= 4; ++pages) {
        QTest::addRow("fresh install, %d pages free", pages) << true << pages;
        QTest::addRow("upgrade, %d pages free", pages) << false << pages;
    }
}

// The configuration folder's volume has only a few pages left. Registration reports success only
// when every file it wrote there is whole; otherwise each file is whole as before or absent:
// never cut short or empty, and the user's settings are never lost.
void TestRegistration::nearlyFullConfigurationVolume()
{
    QFETCH(bool, fresh);
    QFETCH(int, freePages);
    Sandbox box;
    // The application's settings: more than a page, less than Qt's 16 KiB write buffer.
    QByteArray settingsFile = "[libPath]\nDir=E:/Assets\n[AssetMig]\nMig=1\n";
    // The 150 sections make the file about 6.7 KB, so with 4 KiB pages it takes two pages: one
    // free page cannot hold a new copy, and a write cut at a page boundary loses the last
    // sections.
    for (int n = 0; n < 150; ++n)
        settingsFile += "[Recent" + QByteArray::number(n) + "]\nProject=D:/Projects/scene-" + QByteArray::number(n) + ".mra\n";
    const QByteArray userConfigBefore = "[Version]\nInstallerVersion=2.0\n[Render]\nQuality=ultra\n";
    const QString target = box.path("Apps/Mirova Render");
    makeInstalledTree(target, "2.6.1.0498", settingsFile);
    // Stands for the run in progress. Registration removes it at its end, so its presence
    // afterwards can be compared with the returned result.
    writeTextFile(target + InstallRun::kIncompleteMarker, "");

    // Mounted before the Registration is constructed, since that makes its folder below this point
    // and a later mount would hide it. Declared after box, it is also destroyed before the
    // sandbox.
    NearlyFullVolume volume(knownFolder(platform::KnownFolder::RoamingAppData) + "/MirovaConfig");
    if (!volume.mount())
        QSKIP("mounting a small tmpfs needs root");
    const Registration run(box, target, true, fresh);
    const QString usrIni = run.configPath() + "/usr/usr.ini";
    const QString userConfig = run.configPath() + "/config.ini";
    // The earlier files are written while there is still room; only then is the volume filled,
    // otherwise the seed files themselves could be cut.
    if (!fresh) {
        writeTextFile(usrIni, settingsFile);
        writeTextFile(userConfig, userConfigBefore);
    }
    QVERIFY(volume.leaveFree(freePages));

    // Kept instead of verified: false is a valid result here, and the checks below depend on it.
    const bool registered = run.registerInstallation();

    // The marker is gone exactly when registration reported success; after a failure it must
    // remain, so the next run can tell that this installation is unfinished.
    QCOMPARE(QFileInfo::exists(target + InstallRun::kIncompleteMarker), !registered);
    const QByteArray usrAfter = readTextFile(usrIni);
    // Success requires the file to exist. After a failure it may be absent, but if it is there it
    // must be whole.
    if (registered || QFileInfo::exists(usrIni)) {
        QSettings settings(usrIni, QSettings::IniFormat);
        // Recent149 is the last section of the seeded text, so finding it shows that the end of
        // the file was not cut off.
        QVERIFY2(settings.value("Recent149/Project").toString() == "D:/Projects/scene-149.mra",
                 qPrintable(QString("usr.ini of %1 bytes is not whole").arg(usrAfter.size())));
        if (registered && fresh)
            QCOMPARE(settings.value("libPath/dir").toString(), run.workSpacePath());
        if (registered && !fresh)
            QCOMPARE(settings.value("ShouldMig/Force").toString(), run.workSpacePath());
        // A failed upgrade that did not get as far as ShouldMig/Force must leave the file byte for
        // byte as it was. With the key present, the file was rewritten whole and a later step
        // failed.
        if (!registered && !fresh && !settings.contains("ShouldMig/Force"))
            QCOMPARE(usrAfter, settingsFile);
    }
    if (registered || QFileInfo::exists(userConfig)) {
        QSettings settings(userConfig, QSettings::IniFormat);
        const QString version = settings.value("Version/InstallerVersion").toString();
        // The old 2.0 is accepted only after a failed upgrade. A fresh install that left a
        // config.ini behind must already have the new version in it.
        QVERIFY2(version == "2.6.1.0498" || (!registered && !fresh && version == "2.0"), qPrintable(version));
        if (!fresh)
            QCOMPARE(settings.value("Render/Quality").toString(), QString("ultra"));
    }
    // Nothing cut, nothing left over beside the files.
    QDirIterator files(run.configPath(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    // Hidden files are listed too, so a temporary file left by an interrupted save would be found
    // by its name and an empty one by its size.
    while (files.hasNext()) {
        const QFileInfo file(files.next());
        QVERIFY2(file.size() > 0 && (file.fileName() == "usr.ini" || file.fileName() == "config.ini"),
                 qPrintable(file.filePath() + QString(" of %1 bytes").arg(file.size())));
    }
}

// A first installation killed while it registered (after the user's workspace was written, before
// the run's end): the next run proposes that workspace again, not the default, and registers it.
void TestRegistration::runKilledBeforeRegistrationEndKeepsWorkspace()
{
    Sandbox box;
    const QString chosen = box.path("Work/My Assets");
    QString target;
    {
        InstallerApp windowApp(startup::StartKind::Interactive, "en-US");
        MainWindow &window = windowApp.window();
        InstallRun &run = window.run();
        target = run.targetPath();  // the default install folder, which the next run proposes too
        makeInstalledTree(target, "2.6.1.0498");
        writeTextFile(target + InstallRun::kIncompleteMarker, "");  // as the run writes it
        run.setWorkSpacePath(chosen);
        run.setWorkSpaceChosen(true);
        run.setFreshInstall(true);
        run.storeConfigPath();
        QVERIFY(run.registerInstallation());
    }
    // The kill came before the marker's removal, registration's last step.
    writeTextFile(target + InstallRun::kIncompleteMarker, "");

    InstallerApp againApp(startup::StartKind::Interactive, "en-US");

    MainWindow &again = againApp.window();
    InstallRun &run = again.run();
    QCOMPARE(run.targetPath(), target);
    QCOMPARE(run.workSpacePath(), chosen);
    QVERIFY(run.freshInstall());
    QVERIFY(again.findChild<QLineEdit *>("edit_pathSpace")->isEnabled());
    run.storeConfigPath();
    QVERIFY(run.registerInstallation());
    QCOMPARE(IniSettings(run.configPath() + "/usr/usr.ini").text("libPath/Dir"), chosen);
}

// QTEST_MAIN supplies main() and the application object. The test class is declared in this source
// file, so moc's output is included after it; without that the Q_OBJECT class would not link.
QTEST_MAIN(TestRegistration)
#include "test_registration.moc"
