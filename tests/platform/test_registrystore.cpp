// The registry store of the Linux platform against real files: persistence across objects and
// processes, the default value, case rules, recursive listing, user hives, corrupt and
// unreadable hives, denied hives for an unprivileged account, and atomic replacement on a full
// disk or in a read-only folder.
#include <QtTest>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "platform/platform.h"
#include "platform/linux/registrystore.h"
#include "testsupport.h"

using platform::RegistryEntry;
using platform::RegistryStore;
using platform::RegistryValue;

// Checks the store by writing through one route and reading back through another: the shared
// platform object, a fresh RegistryStore, a separate probe process, or the raw bytes of the hive
// file. XDG_CONFIG_HOME and MIROVA_SYSTEM_ROOT decide where the hives lie, so initTestCase points
// both at a scratch folder before any test runs, and init empties that folder before each test
// function and data row. Tests that redirect one of these variables put it back before their next
// check, since a failed check returns from the function at once. The metatype declaration lets a
// RegistryValue travel as a column of a data table.
Q_DECLARE_METATYPE(RegistryValue)

namespace {

// Leaves kind at its default; the comparisons in these tests treat a kind other than Integer as
// text.
RegistryValue text(const std::string &value)
{
    RegistryValue result;
    result.text = value;
    return result;
}

RegistryValue number(std::int64_t value)
{
    RegistryValue result;
    // Without the kind, sameValue would compare the two empty texts, and number(0) would equal
    // number(1).
    result.kind = RegistryValue::Kind::Integer;
    result.number = value;
    return result;
}

// A missing value never matches, not even an empty text, so the "empty text" row can tell a stored
// empty value from no value. The test of a comes first because the optional may only be
// dereferenced when it holds something, and only the field that belongs to the kind is compared.
bool sameValue(const std::optional<RegistryValue> &a, const RegistryValue &b)
{
    return a && a->kind == b.kind
        && (b.kind == RegistryValue::Kind::Integer ? a->number == b.number : a->text == b.text);
}

// Reads the environment on each call, so the path is right only after initTestCase has set the
// variable.
QString userHiveFile()
{
    return qEnvironmentVariable("XDG_CONFIG_HOME") + "/mirova-registry/HKEY_CURRENT_USER.reg";
}

// The system root is a prefix put before /var/lib, which keeps the tests away from the machine's
// real folder. The machine hive lies directly in this folder, the user hives in its HKEY_USERS
// subfolder.
QString machineFolder()
{
    return qEnvironmentVariable("MIROVA_SYSTEM_ROOT") + "/var/lib/mirova-registry";
}

// Key paths are accepted with or without the leading backslash; listings return them without it.
const char kRenderKey[] = "\\HKEY_CURRENT_USER\\Software\\Mirova Render\\Render";

}  // namespace

// Qt Test calls a slot ending in _data first and then runs the slot of the same name once per row.
// Each run starts from empty folders, so no test may rely on what another one wrote.
class RegistryStoreTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void valuesPersistAcrossObjectsAndProcesses_data();
    void valuesPersistAcrossObjectsAndProcesses();
    void keyNamesIgnoreCaseAndKeepFirstSpelling();
    void recursiveListingFollowsKeyOrder();
    void removeKeepsOtherValues();
    void userHivesExistOnlyWithTheirFile();
    void badHiveReadsEmptyAndIsNeverOverwritten_data();
    void badHiveReadsEmptyAndIsNeverOverwritten();
    void concurrentWritersLoseNothing();
    void unprivilegedAccountIsDeniedSilently();
    void unreadableHiveIsNotReplacedEvenInWritableFolder();
    void readOnlyFolderKeepsOldContent();
    void fullDiskKeepsOldContent();

private:
    // Must live as long as the test object, because the environment variables hold paths inside
    // it; its destructor deletes the folder.
    QTemporaryDir scratch_;
};

void RegistryStoreTest::initTestCase()
{
    // The store follows the environment: point it at a folder of this test even when the test
    // runs outside run-isolated.sh.
    QVERIFY(scratch_.isValid());
    // Also reaches the probes that concurrentWritersLoseNothing starts, since a child process
    // inherits the environment.
    qputenv("XDG_CONFIG_HOME", (scratch_.path() + "/config").toUtf8());
    qputenv("MIROVA_SYSTEM_ROOT", (scratch_.path() + "/system").toUtf8());
    // Stops the whole run here when the probe is not built, instead of letting each test that
    // starts it fail on its own.
    QVERIFY(QFileInfo::exists(testsupport::probe()));
}

void RegistryStoreTest::init()
{
    // The folders themselves go, not just the hives, so the first write of a test also has to
    // create the path to its file.
    QDir(scratch_.path() + "/config").removeRecursively();
    QDir(scratch_.path() + "/system").removeRecursively();
}

void RegistryStoreTest::valuesPersistAcrossObjectsAndProcesses_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("name");
    QTest::addColumn<RegistryValue>("value");
    QTest::addColumn<QString>("hiveFile");

    // Qt Test runs initTestCase before this function, so both paths already point into the scratch
    // folder.
    const QString user = userHiveFile();
    const QString machine = machineFolder() + "/HKEY_LOCAL_MACHINE.reg";
    QTest::newRow("user text") << kRenderKey << "CID" << text("0123456789abcdef0123456789abcdef") << user;
    QTest::newRow("user integer") << kRenderKey << "Zuerst" << number(1) << user;
    // Lies outside 32 bits, whose lowest value is -2147483648; cut to 32 bits it would come back
    // as -705032704.
    QTest::newRow("negative and wide integer") << kRenderKey << "Big" << number(-5000000000LL) << user;
    // The name "." stands for the default value of a key.
    QTest::newRow("default value")
        << "\\HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\.mra" << "." << text("mirovarendermra") << machine;
    QTest::newRow("quotes, blanks and backslashes")
        << "HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\mirovarender\\shell\\open\\command" << "."
        << text("\"D:\\Apps\\Mirova Render\\mirova_launcher.exe\" -startFile=\"%1\"") << machine;
    // Holds a real tab and also the two characters backslash and t. A hive line separates its
    // fields with tabs, so tabs must be escaped, and unless the backslash is escaped too, the pair
    // would come back as a tab.
    QTest::newRow("tabs, newlines, escapes and non-ASCII")
        << "HKEY_CURRENT_USER\\Software\\渲染\\键" << "name\twith\\n tab"
        << text("line 1\nline\t2\r\n\\t not a tab \\\\ 中文 😀") << user;
    QTest::newRow("empty text") << kRenderKey << "Empty" << text("") << user;
}

void RegistryStoreTest::valuesPersistAcrossObjectsAndProcesses()
{
    QFETCH(QString, key);
    QFETCH(QString, name);
    QFETCH(RegistryValue, value);
    QFETCH(QString, hiveFile);

    QVERIFY(platform::systemPlatform().writeRegistry(key.toStdString(), name.toStdString(), value));
    // Proves that the value reached the expected file, which a value kept only in memory would
    // not.
    QVERIFY2(QFileInfo(hiveFile).isFile(), qPrintable(hiveFile));

    // A new object reads the same files.
    RegistryStore fresh;
    QVERIFY(sameValue(fresh.read(key.toStdString(), name.toStdString()), value));

    // So does another process.
    const auto probed = testsupport::run(testsupport::probe(), {"read", key, name});
    // Checked before the output, because exit code 0 is what tells a value that was found from one
    // that is missing.
    QCOMPARE(probed.exitCode, 0);
    // The probe prints an integer in decimal and a text as it is, followed by one newline; the
    // empty text therefore gives a lone newline.
    const QString expected = value.kind == RegistryValue::Kind::Integer
        ? QString::number(value.number)
        : QString::fromStdString(value.text);
    QCOMPARE(probed.out, expected + "\n");
}

void RegistryStoreTest::keyNamesIgnoreCaseAndKeepFirstSpelling()
{
    platform::Platform &system = platform::systemPlatform();
    QVERIFY(system.writeRegistry(kRenderKey, "CID", text("first")));
    // Another spelling, a doubled separator and a trailing one all name the same key and value.
    QVERIFY(system.writeRegistry("hkey_current_user\\SOFTWARE\\\\mirova render\\RENDER\\", "cid", text("second")));

    const auto value = system.readRegistry("HKEY_CURRENT_USER\\software\\MIROVA RENDER\\render", "Cid");
    QVERIFY(value);
    QCOMPARE(value->text, std::string("second"));
    // Asks with SOFTWARE but expects Software below: the spelling of the first write is the one
    // that stays, in the key and in the value name.
    const std::vector<RegistryEntry> entries = system.listRegistry("HKEY_CURRENT_USER\\SOFTWARE");
    QCOMPARE(entries.size(), std::size_t(1));  // one value, written twice
    QCOMPARE(entries[0].keyPath, std::string("HKEY_CURRENT_USER\\Software\\Mirova Render\\Render"));
    QCOMPARE(entries[0].valueName, std::string("CID"));
    // Gives bare names of direct children, so neither the full path nor the deeper Render key
    // appears.
    QCOMPARE(system.registrySubkeys("HKEY_CURRENT_USER\\SOFTWARE"), std::vector<std::string>{"Mirova Render"});

    // The empty value name is the default value ".", as on Windows.
    QVERIFY(system.writeRegistry(kRenderKey, "", text("default")));
    QCOMPARE(system.readRegistry(kRenderKey, ".")->text, std::string("default"));

    // Roots other than the three are refused and create nothing.
    QVERIFY(!system.writeRegistry("HKEY_CLASSES_ROOT\\.mra", ".", text("x")));
    // An empty path names no root at all and is refused in the same way.
    QVERIFY(!system.writeRegistry("", ".", text("x")));
    QVERIFY(!system.readRegistry("HKEY_CLASSES_ROOT\\.mra", "."));
}

void RegistryStoreTest::recursiveListingFollowsKeyOrder()
{
    platform::Platform &system = platform::systemPlatform();
    const std::string classes = "\\HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes";
    // Written out of order on purpose; the listing is sorted by key, values before subkeys.
    QVERIFY(system.writeRegistry(classes + "\\mirovarendermra\\shell\\open\\command", ".", text("open")));
    QVERIFY(system.writeRegistry(classes + "\\.mrs", ".", text("mirovarender")));
    QVERIFY(system.writeRegistry(classes + "\\mirovarendermra\\DefaultIcon", ".", text("icon")));
    QVERIFY(system.writeRegistry(classes + "\\.mra", ".", text("mirovarendermra")));
    QVERIFY(system.writeRegistry(classes + "\\mirovarendermra", "Zeta", number(3)));
    // Byte order would put "Zeta" first, as Z is 0x5A and a is 0x61; the expected list has "alpha"
    // first, so the order ignores case.
    QVERIFY(system.writeRegistry(classes + "\\mirovarendermra", "alpha", number(2)));
    // A sibling of Classes, which must not show up in the listing below.
    QVERIFY(system.writeRegistry("\\HKEY_LOCAL_MACHINE\\SOFTWARE\\Other", "x", text("outside")));

    // Keeps only key and value name, so the comparison is about order and spelling and not about
    // the values.
    std::vector<std::tuple<std::string, std::string>> listed;
    for (const RegistryEntry &entry : system.listRegistry(classes))
        listed.emplace_back(entry.keyPath, entry.valueName);
    const std::string root = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes";
    const std::vector<std::tuple<std::string, std::string>> expected = {
        {root + "\\.mra", "."},
        {root + "\\.mrs", "."},
        {root + "\\mirovarendermra", "alpha"},
        {root + "\\mirovarendermra", "Zeta"},
        {root + "\\mirovarendermra\\DefaultIcon", "."},
        {root + "\\mirovarendermra\\shell\\open\\command", "."},
    };
    QCOMPARE(listed, expected);
    // The extra parentheses around the vector are needed: the preprocessor would otherwise split
    // the macro's arguments at the commas inside the braces.
    QCOMPARE(system.registrySubkeys(classes),
             (std::vector<std::string>{".mra", ".mrs", "mirovarendermra"}));
    // A key that does not exist gives an empty result, the same as a key with nothing in it.
    QVERIFY(system.listRegistry(classes + "\\missing").empty());
    QVERIFY(system.registrySubkeys(classes + "\\missing").empty());
}

void RegistryStoreTest::removeKeepsOtherValues()
{
    platform::Platform &system = platform::systemPlatform();
    QVERIFY(system.writeRegistry(kRenderKey, "CID", text("id")));
    QVERIFY(system.writeRegistry(kRenderKey, "Zuerst", number(0)));
    // Removal finds the value under another spelling, as reading does.
    QVERIFY(system.removeRegistryValue(kRenderKey, "cid"));
    // Removing a value that is not there counts as success, since the wanted state already holds.
    QVERIFY(system.removeRegistryValue(kRenderKey, "never written"));

    // A new object reads the file, so this shows that the removal was stored and that the other
    // value survived the rewrite.
    RegistryStore fresh;
    QVERIFY(!fresh.read(kRenderKey, "CID"));
    QVERIFY(sameValue(fresh.read(kRenderKey, "Zuerst"), number(0)));
}

void RegistryStoreTest::userHivesExistOnlyWithTheirFile()
{
    platform::Platform &system = platform::systemPlatform();
    // The profile list as a Windows machine has it: system profiles and real users.
    const std::string profiles = "\\HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
    // The %systemroot% part is plain text to the store and must come back unexpanded.
    QVERIFY(system.writeRegistry(profiles + "\\S-1-5-18", "ProfileImagePath",
                                 text("%systemroot%\\system32\\config\\systemprofile")));
    QVERIFY(system.writeRegistry(profiles + "\\S-1-5-21-1001", "ProfileImagePath", text("C:\\Users\\alice")));
    std::vector<std::string> listed;
    for (const RegistryEntry &entry : system.listRegistry(profiles))
        listed.push_back(entry.keyPath + "|" + entry.valueName + "|" + entry.value.text);
    // substr(19) drops the leading backslash and the 18 characters of HKEY_LOCAL_MACHINE, leaving
    // "\SOFTWARE\..." to append to the root as listings spell it.
    QCOMPARE(listed, (std::vector<std::string>{
                         "HKEY_LOCAL_MACHINE" + profiles.substr(19) + "\\S-1-5-18|ProfileImagePath|%systemroot%\\system32\\config\\systemprofile",
                         "HKEY_LOCAL_MACHINE" + profiles.substr(19) + "\\S-1-5-21-1001|ProfileImagePath|C:\\Users\\alice"}));

    // A user hive is "loaded" while its file exists; without it writes fail and create nothing.
    const std::string uninstall = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Mirova Render";
    QVERIFY(!system.writeRegistry("\\HKEY_USERS\\S-1-5-21-1001" + uninstall, "DisplayIcon", text("x")));
    // The refused write must not even leave the folder behind.
    QVERIFY(!QFileInfo::exists(machineFolder() + "/HKEY_USERS"));
    QVERIFY(QDir().mkpath(machineFolder() + "/HKEY_USERS"));
    // An empty file is a valid hive without values, unlike the cut files in the bad hive test,
    // which have content but no end line.
    QVERIFY(testsupport::writeAll(machineFolder() + "/HKEY_USERS/S-1-5-21-1001.reg", QByteArray()));

    // The small s must find the file named with a capital S, although file names on Linux differ
    // by case; the listing below returns the spelling of the file name.
    QVERIFY(system.writeRegistry("\\HKEY_USERS\\s-1-5-21-1001" + uninstall, "DisplayIcon", text("launcher")));
    QVERIFY(!system.writeRegistry("\\HKEY_USERS\\S-1-5-21-1002" + uninstall, "DisplayIcon", text("x")));
    // The root alone names no user, so there is no hive file that could take the value.
    QVERIFY(!system.writeRegistry("\\HKEY_USERS", "DisplayIcon", text("x")));
    // The user's part of the key becomes part of a file name, so ".." must not work as a step up
    // to the machine hive.
    QVERIFY(!system.writeRegistry("\\HKEY_USERS\\..\\HKEY_LOCAL_MACHINE", "x", text("x")));
    QCOMPARE(testsupport::entriesExcept(machineFolder() + "/HKEY_USERS", {"S-1-5-21-1001.reg"}), QStringList());

    QCOMPARE(system.registrySubkeys("HKEY_USERS"), std::vector<std::string>{"S-1-5-21-1001"});
    const std::vector<RegistryEntry> users = system.listRegistry("HKEY_USERS");
    QCOMPARE(users.size(), std::size_t(1));
    QCOMPARE(users[0].keyPath, "HKEY_USERS\\S-1-5-21-1001" + uninstall);
    QCOMPARE(users[0].value.text, std::string("launcher"));
}

void RegistryStoreTest::badHiveReadsEmptyAndIsNeverOverwritten_data()
{
    QTest::addColumn<QByteArray>("content");
    // The smallest useful hive: a header with the format version, a key line without a path for
    // the root, a key with a path, a value with type, name and data, and a closing line that makes
    // a cut file recognisable.
    const QByteArray valid = "mirova-registry 1\nkey\nkey\tSoftware\nvalue\tstring\tCID\tabc\nend\n";
    // The literal is split after \x7f because E is a hex digit and would be read as part of the
    // escape. The explicit length keeps the bytes behind the first zero byte, where the
    // constructor would otherwise stop.
    QTest::newRow("garbage") << QByteArray("\x7f" "ELF\x02\x01\x01\0\0\0 not a hive", 20);
    // Takes off exactly the four bytes of "end" and its newline, so every remaining line is whole.
    QTest::newRow("truncated, no end line") << valid.left(valid.size() - 4);
    // Leaves "en" as the last line, which must not pass for the closing line.
    QTest::newRow("cut inside the last line") << valid.left(valid.size() - 2);
    // replace changes the array in place, so each row works on a copy of the constant.
    QTest::newRow("unknown escape") << QByteArray(valid).replace("abc", "a\\qc");
    QTest::newRow("unknown value type") << QByteArray(valid).replace("string", "binary");
    // A parser that stops at the first character that is no digit would accept this as 12.
    QTest::newRow("integer with junk")
        << QByteArray("mirova-registry 1\nkey\nvalue\tinteger\tZuerst\t12x\nend\n");
    QTest::newRow("value before any key") << QByteArray("mirova-registry 1\nvalue\tstring\ta\tb\nend\n");
    QTest::newRow("other format version") << QByteArray(valid).replace("registry 1", "registry 2");
}

void RegistryStoreTest::badHiveReadsEmptyAndIsNeverOverwritten()
{
    QFETCH(QByteArray, content);
    const QString file = userHiveFile();
    QVERIFY(QDir().mkpath(QFileInfo(file).path()));
    QVERIFY(testsupport::writeAll(file, content));

    platform::Platform &system = platform::systemPlatform();
    QVERIFY(!system.readRegistry("HKEY_CURRENT_USER\\Software", "CID"));
    QVERIFY(system.listRegistry("HKEY_CURRENT_USER").empty());
    // Writing replaces the whole file. Starting from the empty content that the reads above report
    // would wipe out whatever can still be rescued from the hive, so both changes must fail.
    QVERIFY(!system.writeRegistry("HKEY_CURRENT_USER\\Software", "CID", text("new")));
    QVERIFY(!system.removeRegistryValue("HKEY_CURRENT_USER\\Software", "CID"));
    QCOMPARE(testsupport::readAll(file), content);
    QCOMPARE(testsupport::entriesExcept(QFileInfo(file).path(), {"HKEY_CURRENT_USER.reg"}), QStringList());
}

void RegistryStoreTest::concurrentWritersLoseNothing()
{
    // Two processes that write the same hive at once: each replaces the whole file, so without
    // the folder lock one would drop the other's values.
    const int perWriter = 40;
    QProcess first, second;
    first.start(testsupport::probe(), {"write-many", kRenderKey, "a", QString::number(perWriter)});
    // Started before the first one is waited for, so that the two runs overlap.
    second.start(testsupport::probe(), {"write-many", kRenderKey, "b", QString::number(perWriter)});
    QVERIFY(first.waitForFinished(60000) && second.waitForFinished(60000));
    QCOMPARE(first.exitCode(), 0);
    QCOMPARE(second.exitCode(), 0);
    RegistryStore store;
    // The prefixes keep the names apart, a0 to a39 and b0 to b39, so 80 values must be there; a
    // lost update shows up as a smaller number.
    QCOMPARE(store.list(kRenderKey).size(), std::size_t(2 * perWriter));
    for (int i = 0; i < perWriter; ++i) {
        QVERIFY(sameValue(store.read(kRenderKey, "a" + std::to_string(i)), number(i)));
        QVERIFY(sameValue(store.read(kRenderKey, "b" + std::to_string(i)), number(i)));
    }
}

void RegistryStoreTest::unprivilegedAccountIsDeniedSilently()
{
    if (!testsupport::canSwitchToNobody())
        QSKIP("needs root with the right to switch to an unprivileged account");
    // The scratch folder will not do here: QTemporaryDir makes it accessible to its owner only,
    // and the other account has to reach these files.
    testsupport::SharedFolder shared;
    QVERIFY(shared.isValid());
    const QString root = shared.path() + "/system";
    qputenv("MIROVA_SYSTEM_ROOT", root.toUtf8());
    const std::string machineKey = "\\HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Mirova Render";
    const bool written = platform::systemPlatform().writeRegistry(machineKey, "DisplayName", text("by root"));
    // Restored before the result is checked, because a failing QVERIFY returns and would leave the
    // later tests on the wrong root.
    qputenv("MIROVA_SYSTEM_ROOT", (scratch_.path() + "/system").toUtf8());
    QVERIFY(written);
    const QString hive = root + "/var/lib/mirova-registry/HKEY_LOCAL_MACHINE.reg";
    const QByteArray before = testsupport::readAll(hive);

    // A folder the unprivileged account owns: its own writes work, so a failure below is the
    // denial and not a broken probe.
    const QString own = shared.path() + "/nobody";
    QVERIFY(QDir().mkpath(own));
    QVERIFY(::chown(own.toUtf8().constData(), testsupport::kNobody, testsupport::kNobody) == 0);

    // Starts empty, so it holds only the variables set here and both store locations are given
    // explicitly.
    QProcessEnvironment environment;
    environment.insert("PATH", qEnvironmentVariable("PATH"));
    environment.insert("HOME", own);
    environment.insert("XDG_CONFIG_HOME", own + "/config");
    environment.insert("MIROVA_SYSTEM_ROOT", root);

    const auto ownWrite = testsupport::runProbeAsNobody(shared, {"write", kRenderKey, "CID", "mine"}, environment);
    QCOMPARE(ownWrite.exitCode, 0);
    QCOMPARE(testsupport::runProbeAsNobody(shared, {"read", kRenderKey, "CID"}, environment).out, QString("mine\n"));

    // The machine hive: readable, not writable, and left exactly as it was.
    QCOMPARE(testsupport::runProbeAsNobody(shared, {"read", QString::fromStdString(machineKey), "DisplayName"}, environment).out,
             QString("by root\n"));
    // Exit code 1 is a refused write. This one tries to change an existing value, the next one to
    // add a new one.
    QCOMPARE(testsupport::runProbeAsNobody(shared, {"write", QString::fromStdString(machineKey), "DisplayName", "by nobody"}, environment).exitCode,
             1);
    QCOMPARE(testsupport::runProbeAsNobody(shared, {"write", QString::fromStdString(machineKey), "Other", "x"}, environment).exitCode,
             1);
    QCOMPARE(testsupport::readAll(hive), before);
    QCOMPARE(testsupport::entriesExcept(QFileInfo(hive).path(), {"HKEY_LOCAL_MACHINE.reg"}), QStringList());

    // A machine store that does not exist yet cannot be created by the account either.
    environment.insert("MIROVA_SYSTEM_ROOT", shared.path() + "/fresh-root");
    QCOMPARE(testsupport::runProbeAsNobody(shared, {"write", QString::fromStdString(machineKey), "DisplayName", "x"}, environment).exitCode,
             1);
    QVERIFY(!QFileInfo::exists(shared.path() + "/fresh-root"));
}

void RegistryStoreTest::unreadableHiveIsNotReplacedEvenInWritableFolder()
{
    if (!testsupport::canSwitchToNobody())
        QSKIP("needs root with the right to switch to an unprivileged account");
    // The account may write the folder (so a rename would succeed) but cannot read its hive:
    // replacing the file would lose every value in it, so the write must fail.
    testsupport::SharedFolder shared;
    QVERIFY(shared.isValid());
    const QString folder = shared.path() + "/config/mirova-registry";
    QVERIFY(QDir().mkpath(folder));
    // Only the two folders change hands; the hive written below stays with root.
    for (const QString &path : {shared.path() + "/config", folder})
        QVERIFY(::chown(path.toUtf8().constData(), testsupport::kNobody, testsupport::kNobody) == 0);
    const QString hive = folder + "/HKEY_CURRENT_USER.reg";
    const QByteArray content = "mirova-registry 1\nkey\nvalue\tstring\tCID\tkeep me\nend\n";
    QVERIFY(testsupport::writeAll(hive, content));
    QVERIFY(QFile::setPermissions(hive, QFileDevice::ReadOwner | QFileDevice::WriteOwner));  // root's, 0600

    QProcessEnvironment environment;
    environment.insert("HOME", shared.path());
    environment.insert("XDG_CONFIG_HOME", shared.path() + "/config");
    environment.insert("MIROVA_SYSTEM_ROOT", shared.path() + "/system");
    QCOMPARE(testsupport::runProbeAsNobody(shared, {"read", "HKEY_CURRENT_USER", "CID"}, environment).exitCode, 1);
    // A store that took "cannot read" for "does not exist" would start from an empty hive here and
    // replace the file, losing "keep me".
    QCOMPARE(testsupport::runProbeAsNobody(shared, {"write", "HKEY_CURRENT_USER", "CID", "new"}, environment).exitCode, 1);
    QCOMPARE(testsupport::readAll(hive), content);
    QCOMPARE(testsupport::entriesExcept(folder, {"HKEY_CURRENT_USER.reg"}), QStringList());
}

void RegistryStoreTest::readOnlyFolderKeepsOldContent()
{
    if (!testsupport::canSwitchToNobody())
        QSKIP("needs root with the right to switch to an unprivileged account");
    // The account owns its hive, but the folder cannot take the replacement file.
    testsupport::SharedFolder shared;
    QVERIFY(shared.isValid());
    QProcessEnvironment environment;
    environment.insert("HOME", shared.path());
    environment.insert("XDG_CONFIG_HOME", shared.path() + "/config");
    environment.insert("MIROVA_SYSTEM_ROOT", shared.path() + "/system");
    const QString config = shared.path() + "/config";
    QVERIFY(QDir().mkpath(config));
    // Lets the other account create the registry folder itself with the first write, so that it
    // owns both the folder and the hive.
    QVERIFY(::chown(config.toUtf8().constData(), testsupport::kNobody, testsupport::kNobody) == 0);
    QCOMPARE(testsupport::runProbeAsNobody(shared, {"write", kRenderKey, "CID", "old"}, environment).exitCode, 0);

    const QString folder = config + "/mirova-registry";
    const QString hive = folder + "/HKEY_CURRENT_USER.reg";
    const QByteArray before = testsupport::readAll(hive);
    // Makes sure that the old value really is in the file, or the comparison at the end would
    // prove nothing.
    QVERIFY(before.contains("old"));
    // Takes away only the right to write: reading and entering stay, so the old value can still be
    // read below.
    QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner
                                              | QFileDevice::ReadOther | QFileDevice::ExeOther));
    QCOMPARE(testsupport::runProbeAsNobody(shared, {"write", kRenderKey, "CID", "new"}, environment).exitCode, 1);
    QCOMPARE(testsupport::runProbeAsNobody(shared, {"read", kRenderKey, "CID"}, environment).out, QString("old\n"));
    QCOMPARE(testsupport::readAll(hive), before);
    QCOMPARE(testsupport::entriesExcept(folder, {"HKEY_CURRENT_USER.reg"}), QStringList());
}

void RegistryStoreTest::fullDiskKeepsOldContent()
{
    testsupport::SharedFolder shared;
    QVERIFY(shared.isValid());
    const QString disk = shared.path() + "/small disk";
    QVERIFY(QDir().mkpath(disk));
    if (!testsupport::mountTmpfs(disk, "128k"))
        QSKIP("cannot mount a small tmpfs here");
    qputenv("XDG_CONFIG_HOME", disk.toUtf8());
    platform::Platform &system = platform::systemPlatform();
    // Results go into variables and are checked only after the unmount, since a check that fails
    // here would return with the disk still mounted and the variable still pointing at it.
    const bool oldWritten = system.writeRegistry(kRenderKey, "CID", text("old"));
    const QString folder = disk + "/mirova-registry";
    const QByteArray before = testsupport::readAll(folder + "/HKEY_CURRENT_USER.reg");
    // The new hive does not fit: the write fails and the old file stays whole.
    const bool bigWritten = system.writeRegistry(kRenderKey, "Big", text(std::string(512 * 1024, 'x')));
    const auto old = system.readRegistry(kRenderKey, "CID");
    const QByteArray after = testsupport::readAll(folder + "/HKEY_CURRENT_USER.reg");
    // A partly written replacement file must be gone as well, or it would go on filling the disk.
    const QStringList leftovers = testsupport::entriesExcept(folder, {"HKEY_CURRENT_USER.reg"});
    testsupport::unmount(disk);
    qputenv("XDG_CONFIG_HOME", (scratch_.path() + "/config").toUtf8());

    QVERIFY(oldWritten);
    QVERIFY(!bigWritten);
    QVERIFY(sameValue(old, text("old")));
    QCOMPARE(after, before);
    QCOMPARE(leftovers, QStringList());
}

// Builds main around a QCoreApplication, so the test needs no display. The moc file is included
// after it because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(RegistryStoreTest)
#include "test_registrystore.moc"
