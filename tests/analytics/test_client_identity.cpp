// Client identity: the id file in the launcher's folder and the registry values, with the real
// registry store of the platform layer and real files.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "analytics/clientid.h"
#include "analytics/measurementclient.h"
#include "core/registry.h"

namespace {

// Both the direct registry calls here and the probe program started in renamedExecutable see this
// one key, so a test must set or remove the values it depends on before it acts. Nothing is
// restored afterwards.
const QString kKey = QString::fromLatin1(client_identity::kRegistryKey);
// The shape of a freshly created id: 32 lowercase hex digits. The fixture ids such as "reg-id" and
// "file-id" can't match it, so a match proves that the id was not taken over from the file or the
// registry.
const QRegularExpression kNewId(QStringLiteral("^[0-9a-f]{32}$"));

// A file state of the fixture: absent, a directory in the file's place (cannot be opened, even
// by root), or the given bytes.
enum class FileState { Absent, Unopenable, Bytes };

// Returns a marker instead of failing when the path can't be opened, so that one comparison covers
// a missing file, a directory and real content. An existing empty file gives empty bytes, which
// differ from the marker.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// An absent value comes back as an invalid QVariant; its toString() is empty, so the tests use
// isValid() where absent and empty must be told apart.
QVariant registryValue(const QString &name)
{
    return registry::value(kKey, name);
}

}  // namespace

// Needed for FileState to be a QTest data column. The macro has to stand at global scope, hence
// after the unnamed namespace.
Q_DECLARE_METATYPE(FileState)

class TestClientIdentity : public QObject
{
    Q_OBJECT

private slots:
    void launcherFolder_data();
    void launcherFolder();
    void settle_data();
    void settle();
    void processIdIsCachedAndFirstInstallIsThisRunsCreation();
    void renamedExecutable_data();
    void renamedExecutable();
};

void TestClientIdentity::launcherFolder_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("baseName");
    QTest::addColumn<QString>("expected");

    QTest::newRow("installer's own folder")
        << "C:/Users/u/AppData/Local/MirovaSetup" << "MirovaSetup" << "C:/Users/u/AppData/Local/mirova_launcher";
    // The folder holds only "Setup_2", not the whole base name "Setup_2.6.1". A partial match must
    // not count, so the path stays as it is.
    QTest::newRow("base name absent") << "C:/Users/u/AppData/Local/Setup_2" << "Setup_2.6.1"
                                      << "C:/Users/u/AppData/Local/Setup_2";
    QTest::newRow("letter case differs") << "/home/u/.config/setup" << "Setup" << "/home/u/.config/setup";
    QTest::newRow("every occurrence") << "/setup/x/setup" << "setup" << "/mirova_launcher/x/mirova_launcher";
    // A plain string replacement of "" would insert the new name around every character ("ab"
    // would become "XaXbX"), so an empty base name has to be handled as nothing to replace.
    QTest::newRow("empty base name") << "/home/u/.config/app" << "" << "/home/u/.config/app";
}

void TestClientIdentity::launcherFolder()
{
    QFETCH(QString, location);
    QFETCH(QString, baseName);
    QFETCH(QString, expected);
    QCOMPARE(client_identity::launcherFolder(location, baseName), expected);
}

void TestClientIdentity::settle_data()
{
    QTest::addColumn<FileState>("fileState");
    QTest::addColumn<QByteArray>("fileBytes");
    QTest::addColumn<QString>("registryCid");  // empty: value absent
    // Expected: the id ("new" = a freshly created one), "CID" and "Zuerst" afterwards (empty /
    // -1: untouched), the file's bytes afterwards ("id" = the returned id).
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("zuerst");
    QTest::addColumn<QByteArray>("fileAfter");

    QTest::newRow("no file, no value") << FileState::Absent << QByteArray() << "" << "new" << 1 << QByteArray("id");
    QTest::newRow("value only") << FileState::Absent << QByteArray() << "reg-id" << "reg-id" << 0 << QByteArray("id");
    // The file wins over the registry. Since settle() also checks that "CID" equals the returned
    // id, this row expects "reg-id" to be overwritten with "file-id".
    QTest::newRow("file and value differ")
        << FileState::Bytes << QByteArray("file-id") << "reg-id" << "file-id" << 0 << QByteArray("file-id");
    QTest::newRow("line end kept")
        << FileState::Bytes << QByteArray("file-id\r\n") << "" << "file-id\r\n" << 0 << QByteArray("file-id\r\n");
    // The length 5 is given explicitly because the constructor without it stops at the zero byte.
    // The id is the part before that byte, "ab", yet the file keeps all five bytes.
    QTest::newRow("bytes after a zero byte ignored")
        << FileState::Bytes << QByteArray("ab\0cd", 5) << "reg-id" << "ab" << 0 << QByteArray("ab\0cd", 5);
    // An empty id in the file counts as no id: the registry's one is used and written into the
    // file, and "Zuerst" becomes 0 because nothing was created.
    QTest::newRow("empty file keeps the registry's id")
        << FileState::Bytes << QByteArray() << "reg-id" << "reg-id" << 0 << QByteArray("id");
    QTest::newRow("zero byte first keeps the registry's id")
        << FileState::Bytes << QByteArray("\0x", 2) << "reg-id" << "reg-id" << 0 << QByteArray("id");
    QTest::newRow("empty file, no value") << FileState::Bytes << QByteArray() << "" << "new" << 1 << QByteArray("id");
    // A file that exists but can't be read might hold another id, so no id is returned and none is
    // created. Both registry values keep what they had.
    QTest::newRow("unopenable file leaves the registry alone")
        << FileState::Unopenable << QByteArray() << "reg-id" << "" << -1 << QByteArray("<unreadable>");
}

void TestClientIdentity::settle()
{
    QFETCH(FileState, fileState);
    QFETCH(QByteArray, fileBytes);
    QFETCH(QString, registryCid);
    QFETCH(QString, id);
    QFETCH(int, zuerst);
    QFETCH(QByteArray, fileAfter);

    QTemporaryDir scratch;
    // Neither "Local" nor the folder below it exists, so the rows without a file also require
    // settle() to create the whole path before it writes.
    const QString folder = scratch.filePath(QStringLiteral("Local/mirova_launcher"));  // not there yet
    const QString filePath = folder + QStringLiteral("/cid.dat");
    // The registry outlives a row, unlike the temporary folder; without this removal the id of the
    // previous row would take part in the next one.
    registry::remove(kKey, QStringLiteral("CID"));
    // No row expects 7, so a 7 afterwards means the value was left alone, while 0 and 1 mean it
    // was written.
    registry::setInteger(kKey, QStringLiteral("Zuerst"), 7);  // shows whether it was written
    if (!registryCid.isEmpty())
        QVERIFY(registry::setText(kKey, QStringLiteral("CID"), registryCid));
    // A directory named cid.dat makes opening fail whatever the user's rights are, which
    // permission bits would not do for root.
    if (fileState == FileState::Unopenable)
        QVERIFY(QDir().mkpath(filePath));
    if (fileState == FileState::Bytes) {
        QVERIFY(QDir().mkpath(folder));
        // The QFile is local to this block: its destructor flushes and closes the file, so the
        // bytes are on disk before settle() reads them.
        QFile file(filePath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(fileBytes);
    }

    const client_identity::Outcome outcome = client_identity::settle(folder);

    if (id == QLatin1String("new")) {
        QVERIFY2(kNewId.match(outcome.id).hasMatch(), qPrintable(outcome.id));
        QVERIFY(outcome.created);
    } else {
        QCOMPARE(outcome.id, id);
        QVERIFY(!outcome.created);
    }
    if (zuerst < 0) {
        // For an absent value toString() gives an empty string, so this comparison would also hold
        // for a row with no registry id.
        QCOMPARE(registryValue(QStringLiteral("CID")).toString(), registryCid);
        QCOMPARE(registryValue(QStringLiteral("Zuerst")).toInt(), 7);
    } else {
        QCOMPARE(registryValue(QStringLiteral("CID")).toString(), outcome.id);
        QCOMPARE(registryValue(QStringLiteral("Zuerst")).toInt(), zuerst);
    }
    // "id" in the column stands for the id returned, since a created one isn't known beforehand.
    // In the unopenable row the marker shows that the directory was not replaced by a file.
    QCOMPARE(readFile(filePath), fileAfter == "id" ? outcome.id.toUtf8() : fileAfter);
}

void TestClientIdentity::processIdIsCachedAndFirstInstallIsThisRunsCreation()
{
    // The id is cached for the whole process, so the registry value and the file must be gone
    // before the first GetCid(). No other test in this program may call MeasurementClient earlier.
    registry::remove(kKey, QStringLiteral("CID"));
    const QString folder = client_identity::processLauncherFolder();
    QVERIFY2(folder.endsWith(QLatin1String("/mirova_launcher")), qPrintable(folder));
    QFile::remove(folder + QStringLiteral("/cid.dat"));

    const QString id = MeasurementClient::GetCid();
    QVERIFY(kNewId.match(id).hasMatch());
    QCOMPARE(readFile(folder + QStringLiteral("/cid.dat")), id.toUtf8());
    QVERIFY(MeasurementClient::isFirstInstall());

    // Later calls neither read nor write the disk or the registry.
    QVERIFY(QDir(folder).removeRecursively());
    // With the folder and both values gone, a second lookup would have to create another id or
    // write something back. The checks below rule out both.
    registry::remove(kKey, QStringLiteral("CID"));
    registry::remove(kKey, QStringLiteral("Zuerst"));
    QCOMPARE(MeasurementClient::GetCid(), id);
    QVERIFY(MeasurementClient::isFirstInstall());
    QVERIFY(!QFileInfo::exists(folder));
    QVERIFY(!registryValue(QStringLiteral("CID")).isValid());
    QVERIFY(!registryValue(QStringLiteral("Zuerst")).isValid());
}

void TestClientIdentity::renamedExecutable_data()
{
    QTest::addColumn<QString>("exeName");
    QTest::addColumn<QString>("startName");  // the name the program is started by (argv[0])
    QTest::addColumn<QString>("folderUnderConfig");

    QTest::newRow("usual name") << "Mirova Render Setup" << "" << "mirova_launcher";
    QTest::newRow("renamed copy") << "MirovaSetup (2)" << "" << "mirova_launcher";
    // Cutting the name at its first dot would give "Setup_2", and replacing just that would leave
    // "mirova_launcher.6.1". The expected folder requires the whole name to be replaced.
    QTest::newRow("dots in the name") << "Setup_2.6.1" << "" << "mirova_launcher";
    // Started through a link of another name: the application name (from the start name) does
    // not hold the executable's base name, so that folder is used as it is.
    QTest::newRow("base name not in the folder") << "real-installer" << "Setup Link" << "Setup Link";
}

// The id and folder depend on the running executable and the id is cached per process, so each
// name gets its own probe process.
void TestClientIdentity::renamedExecutable()
{
    QFETCH(QString, exeName);
    QFETCH(QString, startName);
    QFETCH(QString, folderUnderConfig);

    QTemporaryDir bin;
    const QString copy = bin.filePath(exeName);
    // A real copy is needed, not a link, so that the executable itself carries the tested name.
    QVERIFY(QFile::copy(QStringLiteral(CID_PROBE), copy));
    QVERIFY(QFile::setPermissions(copy, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadUser | QFile::ExeUser));
    QString program = copy;
    if (!startName.isEmpty()) {
        program = bin.filePath(startName);
        QVERIFY(QFile::link(copy, program));
    }

    registry::setText(kKey, QStringLiteral("CID"), QStringLiteral("shared-id"));
    const QString configHome = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString expectedFolder = configHome + QLatin1Char('/') + folderUnderConfig;
    // Three rows expect the same folder, and an id file left there would win over "shared-id" from
    // the registry.
    QFile::remove(expectedFolder + QStringLiteral("/cid.dat"));

    QProcess probe;
    probe.start(program, QStringList());
    QVERIFY(probe.waitForFinished(30000));
    QCOMPARE(probe.exitCode(), 0);
    const QString output = QString::fromUtf8(probe.readAllStandardOutput());
    // The line feed belongs to the search text: without it a longer folder such as
    // "mirova_launcher.6.1" would also match.
    QVERIFY2(output.contains(QStringLiteral("folder=") + expectedFolder + QLatin1Char('\n')), qPrintable(output));
    QVERIFY2(output.contains(QStringLiteral("cid=shared-id\n")), qPrintable(output));
    QVERIFY2(output.contains(QStringLiteral("first=0\n")), qPrintable(output));
    QCOMPARE(readFile(expectedFolder + QStringLiteral("/cid.dat")), QByteArray("shared-id"));
}

// Supplies the QCoreApplication that the application name and QProcess rely on, without needing a
// display.
QTEST_GUILESS_MAIN(TestClientIdentity)
#include "test_client_identity.moc"
