// What an install folder holds and the folder check's refusals of folders that are no place for
// an installation: on real folders, with the real platform layer.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include "core/foldercheck.h"
#include "core/installfolder.h"

namespace {

// Creates the parent folders first, so a test can name a file in a folder that does not exist yet.
// A short write counts as failure; empty bytes succeed, because write then returns 0, which equals
// their size.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}  // namespace

class TestInstallFolder : public QObject
{
    Q_OBJECT

private slots:
    // QTest pairs a test slot with its _data slot by name and runs it once per row, so the two
    // names have to change together.
    void whatTheFolderHolds_data();
    void whatTheFolderHolds();
    void folderCheckRefusals_data();
    void folderCheckRefusals();
};

void TestInstallFolder::whatTheFolderHolds_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<bool>("installation");
    QTest::addColumn<bool>("otherFiles");
    // No folder at all and a folder with nothing in it have to give the same two answers.
    QTest::newRow("missing") << "missing" << false << false;
    QTest::newRow("empty") << "" << false << false;
    QTest::newRow("an installation") << "launcher" << true << false;
    QTest::newRow("a first installation that never completed") << "marker" << true << false;
    QTest::newRow("the user's files") << "files" << false << true;
    QTest::newRow("only a hidden file of the user's") << "hidden" << false << true;
    // Another account's link at the marker's name is no marker: the files are no installation.
    QTest::newRow("a link at the marker's name") << "marker link" << false << true;
    QTest::newRow("a folder at the marker's name") << "marker folder" << false << true;
}

void TestInstallFolder::whatTheFolderHolds()
{
    QFETCH(QString, layout);
    QFETCH(bool, installation);
    QFETCH(bool, otherFiles);
    QTemporaryDir scratch;
    const QString folder = scratch.filePath(QStringLiteral("Mirova Render"));
    // The constant is appended without a separator, so it has to bring its own leading slash for
    // the marker to lie inside the folder.
    const QString marker = folder + QLatin1String(installfolder::kIncompleteMarker);
    if (layout != QLatin1String("missing"))
        QVERIFY(QDir().mkpath(folder));
    if (layout == QLatin1String("launcher"))
        QVERIFY(writeFile(folder + QStringLiteral("/mirova_launcher.exe"), "x"));
    if (layout == QLatin1String("marker"))
        QVERIFY(writeFile(marker, ""));
    if (layout == QLatin1String("files"))
        QVERIFY(writeFile(folder + QStringLiteral("/config.ini"), "[Mine]\n"));
    if (layout == QLatin1String("hidden"))
        QVERIFY(writeFile(folder + QStringLiteral("/.profile"), "x"));
    // The link leads to an existing regular file outside the folder, so a check that followed it
    // would take it for a real marker and report an installation.
    if (layout == QLatin1String("marker link")) {
        QVERIFY(writeFile(scratch.filePath(QStringLiteral("document")), "x"));
        QVERIFY(QFile::link(scratch.filePath(QStringLiteral("document")), marker));
    }
    if (layout == QLatin1String("marker folder"))
        QVERIFY(QDir().mkpath(marker));
    QCOMPARE(installfolder::holdsInstallation(folder), installation);
    QCOMPARE(installfolder::holdsOtherFiles(folder), otherFiles);
}

void TestInstallFolder::folderCheckRefusals_data()
{
    QTest::addColumn<QString>("folder");  // "@" stands for the scratch folder
    // Verdicts travel as int, which QTest stores and prints without the enum being registered as a
    // metatype.
    QTest::addColumn<int>("verdict");
    QTest::addColumn<QString>("message");  // a part of the text shown under the field
    QTest::newRow("the root") << "/" << int(foldercheck::Verdict::DriveRoot) << "not the root of a drive";
    QTest::newRow("a file") << "@/afile" << int(foldercheck::Verdict::NotAFolder) << "@/afile is a file, not a folder.";
    QTest::newRow("the user's folder") << "@/Tools" << int(foldercheck::Verdict::HoldsOtherFiles)
                                       << "@/Tools holds other files.";
    QTest::newRow("an empty folder") << "@/empty" << int(foldercheck::Verdict::Usable) << "";
}

void TestInstallFolder::folderCheckRefusals()
{
    QFETCH(QString, folder);
    QFETCH(int, verdict);
    QFETCH(QString, message);
    QTemporaryDir scratch;
    ::chmod(QFile::encodeName(scratch.path()).constData(), 0755);
    // The rows share one layout: a file, a folder with a file in it and an empty folder. A row
    // picks its case by path alone.
    QVERIFY(writeFile(scratch.filePath(QStringLiteral("afile")), "x"));
    QVERIFY(writeFile(scratch.filePath(QStringLiteral("Tools/notes.txt")), "mine"));
    QVERIFY(QDir().mkpath(scratch.filePath(QStringLiteral("empty"))));
    // The scratch path is known only at run time. It goes into the expected text too, because that
    // text names the folder: with /tmp/x, "@/empty" becomes "/tmp/x/empty".
    folder.replace(QLatin1Char('@'), scratch.path());
    message.replace(QLatin1Char('@'), scratch.path());
    QString checked = folder;
    const foldercheck::Verdict got = foldercheck::check(checked, true);
    QCOMPARE(int(got), verdict);
    // The usable row expects an empty text, which every string contains, so that row is decided by
    // its verdict alone.
    QVERIFY2(foldercheck::message(got, true, checked).contains(message), qPrintable(foldercheck::message(got, true, checked)));
}

QTEST_GUILESS_MAIN(TestInstallFolder)
#include "test_installfolder.moc"
