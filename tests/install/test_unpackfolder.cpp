// The folder a download is unpacked into, on real files: what may already lie at its name in
// Downloads (the user's folder, a link, a file, a leftover of a killed run, a look-alike), which
// folder the run gets, and that nothing of the user's is written or removed. Archives are packed
// with 7zz and unpacked with the installer's own 7-Zip; a killed run is a child copy of this
// program that dies once its 7-Zip has unpacked.
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>

#include "install/sevenzip.h"
#include "install/sevenzipjob.h"
#include "install/unpackfolder.h"

namespace {

bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every entry below folder (links listed, never followed), sorted, with a file's content.
QStringList treeOf(const QString &folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        QString line = QDir(folder).relativeFilePath(path);
        if (info.isSymLink())
            line += QStringLiteral(" -> ") + info.symLinkTarget();
        else if (info.isFile())
            line += QStringLiteral(" = ") + QString::fromUtf8(readFile(path));
        entries.append(line);
    }
    entries.sort();
    return entries;
}

// Every name a marker of ours can have starts so (".mirova-unpack-<token>").
const QString kMarkerStart = QStringLiteral(".mirova-unpack");

// The marker files directly in folder (an archive may bring files named like one).
QStringList markersIn(const QString &folder)
{
    return QDir(folder).entryList({kMarkerStart + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System);
}

struct Marker {
    QString name;
    QByteArray text;
};

// A marker as a run of ours writes it: taken from a folder the code made.
Marker markerOfARun()
{
    QTemporaryDir scratch;
    const QString folder = unpackfolder::create(scratch.filePath(QStringLiteral("probe")));
    const QString name = markersIn(folder).value(0);
    return {name, readFile(folder + QLatin1Char('/') + name)};
}

// Packs entries ("path=content", below a staging folder) into a 7z archive with 7zz.
bool packArchive(const QString &archive, const QStringList &entries)
{
    QTemporaryDir stage;
    QStringList names;
    for (const QString &entry : entries) {
        const QString path = entry.section(QLatin1Char('='), 0, 0);
        if (!writeFile(stage.filePath(path), entry.section(QLatin1Char('='), 1).toUtf8()))
            return false;
        names.append(path.section(QLatin1Char('/'), 0, 0));
    }
    names.removeDuplicates();
    QProcess pack;
    pack.setWorkingDirectory(stage.path());
    pack.start(QStringLiteral("7zz"), QStringList{QStringLiteral("a"), QStringLiteral("-t7z"), QStringLiteral("-bso0"),
                                                  archive} + names);
    return pack.waitForFinished(60000) && pack.exitStatus() == QProcess::NormalExit && pack.exitCode() == 0;
}

// Unpacks archive into folder with the installer's own 7-Zip; true when 7-Zip unpacked all of it.
bool unpackWithTheRunsTool(const QString &tool, const QString &archive, const QString &folder)
{
    SevenZipJob job(tool);
    QSignalSpy ended(&job, &SevenZipJob::finished);
    job.start(archive, folder);
    return ended.wait(60000) && ended.first().first().value<ExtractionOutcome>().whole();
}

// Sets the modification time of everything at and below path (links themselves, never followed)
// back by `seconds`, as when all of it was written that long ago.
bool backdate(const QString &path, int seconds)
{
    QStringList paths{path};
    QDirIterator it(path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths.append(it.next());
    for (const QString &entry : paths) {
        struct stat info {};
        const QByteArray native = QFile::encodeName(entry);
        if (::lstat(native.constData(), &info) != 0)
            return false;
        struct timespec times[2] = {info.st_atim, info.st_mtim};
        times[1].tv_sec -= seconds;
        if (::utimensat(AT_FDCWD, native.constData(), times, AT_SYMLINK_NOFOLLOW) != 0)
            return false;
    }
    return true;
}

// The killed run's part: makes the unpack folder at argv[2], unpacks argv[3] into it with the
// tool prepared below argv[4], and dies as a kill ends a run, before any clean-up.
int killedRun(char **argv)
{
    const QString folder = unpackfolder::create(QString::fromLocal8Bit(argv[2]));
    const QString tool = sevenzip::preparedTool(QString::fromLocal8Bit(argv[4]));
    if (folder.isEmpty() || tool.isEmpty() || !unpackWithTheRunsTool(tool, QString::fromLocal8Bit(argv[3]), folder))
        return 1;
    std::raise(SIGKILL);
    return 2;
}

}  // namespace

class TestUnpackFolder : public QObject
{
    Q_OBJECT

private slots:
    void createsOnlyNewFolders_data();
    void createsOnlyNewFolders();
    void parentThatIsAFile();
    void releaseKeepsWhatTheArchiveBrought();
    void removeRefusesWhatIsNotOurs();
    void ownUnpackGoesWhateverTheArchiveBrought_data();
    void ownUnpackGoesWhateverTheArchiveBrought();
    void leftoverOfAKilledRun_data();
    void leftoverOfAKilledRun();
};

void TestUnpackFolder::createsOnlyNewFolders_data()
{
    // Below "Downloads" (the name the archive suggests is "pkg") and "Projects" (the user's own
    // folder elsewhere). "link:A=B" makes the link A pointing to B; "marker:D" puts a marker as a
    // run of ours writes it into D; anything else is a file with its name as content.
    QTest::addColumn<QStringList>("layout");
    QTest::addColumn<QString>("expected");  // the folder created, below Downloads
    QTest::addColumn<QStringList>("after");  // what must be left of the layout

    const QString notes = QStringLiteral("Downloads/pkg/Mirova Render/notes.txt");
    const QString scene = QStringLiteral("Projects/Mirova Render/scene.mrs");
    QTest::newRow("nothing at the name") << QStringList{} << "pkg" << QStringList{};
    QTest::newRow("the user's folder") << QStringList{notes} << "pkg (2)" << QStringList{notes};
    QTest::newRow("a link to the user's projects")
        << QStringList{scene, QStringLiteral("link:Downloads/pkg=Projects")} << "pkg (2)"
        << QStringList{scene, QStringLiteral("link:Downloads/pkg=Projects")};
    QTest::newRow("a link to nowhere") << QStringList{QStringLiteral("link:Downloads/pkg=gone")} << "pkg (2)"
                                       << QStringList{QStringLiteral("link:Downloads/pkg=gone")};
    QTest::newRow("a file") << QStringList{QStringLiteral("Downloads/pkg")} << "pkg (2)"
                            << QStringList{QStringLiteral("Downloads/pkg")};
    // A killed run's folder: removed with its content; a link inside goes, its target stays.
    QTest::newRow("a leftover of ours")
        << QStringList{QStringLiteral("marker:Downloads/pkg"), QStringLiteral("Downloads/pkg/Mirova Render/mirovapackage.7z"),
                       QStringLiteral("link:Downloads/pkg/Mirova Render/projects=Projects"), scene}
        << "pkg" << QStringList{scene};
    QTest::newRow("the user's folder, then a leftover of ours beside it")
        << QStringList{notes, QStringLiteral("marker:Downloads/pkg (2)"), QStringLiteral("Downloads/pkg (2)/old.bin")}
        << "pkg (2)" << QStringList{notes};
    QTest::newRow("the user's folder and the next two names")
        << QStringList{notes, QStringLiteral("Downloads/pkg (2)/a"), QStringLiteral("link:Downloads/pkg (3)=Projects"), scene}
        << "pkg (4)" << QStringList{notes, QStringLiteral("Downloads/pkg (2)/a"),
                                    QStringLiteral("link:Downloads/pkg (3)=Projects"), scene};
    // Look-alikes are the user's: a marker that is a link, a marker with other text, and a link
    // to a folder that holds a real marker.
    QTest::newRow("a marker that is a link")
        << QStringList{QStringLiteral("Downloads/pkg/a.txt"), QStringLiteral("Projects/marker"),
                       QStringLiteral("link:Downloads/pkg/.mirova-unpack=Projects/marker")}
        << "pkg (2)"
        << QStringList{QStringLiteral("Downloads/pkg/a.txt"), QStringLiteral("Projects/marker"),
                       QStringLiteral("link:Downloads/pkg/.mirova-unpack=Projects/marker")};
    QTest::newRow("a marker with other text") << QStringList{QStringLiteral("Downloads/pkg/.mirova-unpack")} << "pkg (2)"
                                              << QStringList{QStringLiteral("Downloads/pkg/.mirova-unpack")};
    QTest::newRow("a link to a folder of ours")
        << QStringList{QStringLiteral("marker:Projects"), scene, QStringLiteral("link:Downloads/pkg=Projects")} << "pkg (2)"
        << QStringList{QStringLiteral("marker:Projects"), scene, QStringLiteral("link:Downloads/pkg=Projects")};
}

void TestUnpackFolder::createsOnlyNewFolders()
{
    QFETCH(QStringList, layout);
    QFETCH(QString, expected);
    QFETCH(QStringList, after);

    QTemporaryDir scratch;
    const QString root = scratch.path();
    const Marker marker = markerOfARun();
    QVERIFY(!marker.name.isEmpty() && !marker.text.isEmpty());
    QVERIFY(QDir().mkpath(root + QStringLiteral("/Downloads")));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/Projects")));
    auto build = [&](const QString &root, const QStringList &entries) {
        for (const QString &entry : entries) {
            if (entry.startsWith(QLatin1String("link:"))) {
                const QStringList parts = entry.mid(5).split(QLatin1Char('='));
                QDir().mkpath(QFileInfo(root + QLatin1Char('/') + parts[0]).path());
                if (!QFile::link(root + QLatin1Char('/') + parts[1], root + QLatin1Char('/') + parts[0]))
                    return false;
            } else if (entry.startsWith(QLatin1String("marker:"))) {
                if (!writeFile(root + QLatin1Char('/') + entry.mid(7) + QLatin1Char('/') + marker.name, marker.text))
                    return false;
            } else if (!writeFile(root + QLatin1Char('/') + entry, entry.toUtf8())) {
                return false;
            }
        }
        return true;
    };
    QVERIFY(build(root, layout));
    // The expected end state: the layout's survivors plus the new folder with its marker only.
    QTemporaryDir expectedScratch;
    const QString expectedRoot = expectedScratch.path();
    QVERIFY(QDir().mkpath(expectedRoot + QStringLiteral("/Downloads")));
    QVERIFY(QDir().mkpath(expectedRoot + QStringLiteral("/Projects")));
    QVERIFY(build(expectedRoot, after + QStringList{QStringLiteral("marker:Downloads/") + expected}));

    QString reason;
    const QString folder = unpackfolder::create(root + QStringLiteral("/Downloads/pkg"), &reason);

    QCOMPARE(folder, root + QStringLiteral("/Downloads/") + expected);
    QVERIFY(reason.isEmpty());
    QVERIFY(unpackfolder::isOurs(folder));
    // Links are compared by where they point, relative to their root; each marker by its form.
    const QRegularExpression token(QStringLiteral("[0-9a-f]{32}"));
    QStringList seen = treeOf(root);
    seen.replaceInStrings(root, QStringLiteral("<root>")).replaceInStrings(token, QStringLiteral("<token>"));
    QStringList wanted = treeOf(expectedRoot);
    wanted.replaceInStrings(expectedRoot, QStringLiteral("<root>")).replaceInStrings(token, QStringLiteral("<token>"));
    QCOMPARE(seen, wanted);
}

void TestUnpackFolder::parentThatIsAFile()
{
    QTemporaryDir scratch;
    QVERIFY(writeFile(scratch.filePath(QStringLiteral("Downloads")), "a file"));
    QString reason;
    QCOMPARE(unpackfolder::create(scratch.filePath(QStringLiteral("Downloads/pkg")), &reason), QString());
    QVERIFY2(reason.contains(QStringLiteral("Downloads/pkg")), qPrintable(reason));
    QCOMPARE(readFile(scratch.filePath(QStringLiteral("Downloads"))), QByteArray("a file"));
}

// The end of a completed unpack: the marker goes, and the folder when nothing else is left; what
// else the archive brought stays as a plain folder, which a later run leaves alone.
void TestUnpackFolder::releaseKeepsWhatTheArchiveBrought()
{
    QTemporaryDir scratch;
    const QString emptied = unpackfolder::create(scratch.filePath(QStringLiteral("a")));
    const QString kept = unpackfolder::create(scratch.filePath(QStringLiteral("b")));
    QVERIFY(!emptied.isEmpty() && !kept.isEmpty());
    QVERIFY(writeFile(kept + QStringLiteral("/Mirova Render/docs/guide.txt"), "kept"));

    unpackfolder::release(emptied);
    unpackfolder::release(kept);

    QVERIFY(!QFileInfo::exists(emptied));
    QCOMPARE(treeOf(kept), (QStringList{QStringLiteral("Mirova Render"), QStringLiteral("Mirova Render/docs"),
                                        QStringLiteral("Mirova Render/docs/guide.txt = kept")}));
    QVERIFY(!unpackfolder::isOurs(kept));
    QCOMPARE(unpackfolder::create(kept), kept + QStringLiteral(" (2)"));
    QCOMPARE(readFile(kept + QStringLiteral("/Mirova Render/docs/guide.txt")), QByteArray("kept"));
}

void TestUnpackFolder::removeRefusesWhatIsNotOurs()
{
    QTemporaryDir scratch;
    const QString user = scratch.filePath(QStringLiteral("photos"));
    QVERIFY(writeFile(user + QStringLiteral("/trip.jpg"), "trip"));
    const QString link = scratch.filePath(QStringLiteral("link"));
    const QString ours = unpackfolder::create(scratch.filePath(QStringLiteral("ours")));
    QVERIFY(QFile::link(ours, link));

    QVERIFY(!unpackfolder::remove(user));
    QVERIFY(!unpackfolder::remove(link));  // a link to a folder of ours is not the folder
    unpackfolder::release(user);
    QCOMPARE(treeOf(user), QStringList{QStringLiteral("trip.jpg = trip")});
    QVERIFY(unpackfolder::isOurs(ours));
    QVERIFY(unpackfolder::remove(ours));
    QVERIFY(!QFileInfo::exists(ours));
}

void TestUnpackFolder::ownUnpackGoesWhateverTheArchiveBrought_data()
{
    // What the download archive holds beside its package folder, in its top folder.
    QTest::addColumn<QStringList>("entries");
    const QString package = QStringLiteral("Mirova Render/mirovapackage.7z=package");
    QTest::newRow("a marker file of its own") << QStringList{package, QStringLiteral(".mirova-unpack=archive's")};
    QTest::newRow("a file named as a run's marker")
        << QStringList{package, QStringLiteral(".mirova-unpack-00000000000000000000000000000000=archive's")};
    QTest::newRow("a folder with the marker's name") << QStringList{package, QStringLiteral(".mirova-unpack/inside=archive's")};
    QTest::newRow("only its package folder") << QStringList{package};
}

// A download that fails its check: the run removes what it unpacked, whatever the archive put
// into the folder (7-Zip replaces an existing file of the same name without asking).
void TestUnpackFolder::ownUnpackGoesWhateverTheArchiveBrought()
{
    QFETCH(QStringList, entries);
    QTemporaryDir scratch;
    const QString archive = scratch.filePath(QStringLiteral("Downloads/pkg.exe"));
    QVERIFY(QDir().mkpath(scratch.filePath(QStringLiteral("Downloads"))));
    QVERIFY(packArchive(archive, entries));
    const QString tool = sevenzip::preparedTool(scratch.filePath(QStringLiteral("tmp")));
    QVERIFY(!tool.isEmpty());

    const QString folder = unpackfolder::create(scratch.filePath(QStringLiteral("Downloads/pkg")));
    QVERIFY(!folder.isEmpty());
    QVERIFY(unpackWithTheRunsTool(tool, archive, folder));
    QVERIFY(QFileInfo(folder + QStringLiteral("/Mirova Render/mirovapackage.7z")).isFile());

    QVERIFY(unpackfolder::isOurs(folder));
    QVERIFY(unpackfolder::remove(folder));
    QCOMPARE(QDir(scratch.filePath(QStringLiteral("Downloads"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{QStringLiteral("pkg.exe")});
    sevenzip::removeTool();
}

void TestUnpackFolder::leftoverOfAKilledRun_data()
{
    // What the archive of the killed run held, what happened to its folder an hour after the
    // kill (below the folder), and whether the next run may remove it.
    QTest::addColumn<QStringList>("archive");
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("removed");
    const QStringList package{QStringLiteral("Mirova Render/mirovapackage.7z=package"),
                              QStringLiteral("Mirova Render/docs/guide.txt=guide")};
    QTest::newRow("as the kill left it") << package << QString() << true;
    QTest::newRow("as the kill left it, the archive brought a marker file of its own")
        << package + QStringList{QStringLiteral(".mirova-unpack=archive's")} << QString() << true;
    QTest::newRow("a render saved into it") << package << QStringLiteral("add Mirova Render/render.png") << false;
    QTest::newRow("notes saved deep inside") << package << QStringLiteral("add Mirova Render/docs/notes.txt") << false;
    QTest::newRow("a file moved in, with an old time of its own")
        << package << QStringLiteral("move Mirova Render/scene.mrs") << false;
    QTest::newRow("a file of the archive changed") << package << QStringLiteral("append Mirova Render/docs/guide.txt")
                                                   << false;
    QTest::newRow("a file of the archive deleted") << package << QStringLiteral("delete Mirova Render/docs/guide.txt")
                                                   << false;
    QTest::newRow("the marker's text edited") << package << QStringLiteral("marker") << false;
}

// A run killed after its 7-Zip unpacked: the next run removes the folder it left only when
// nothing in it changed since; a folder the user went on using stays with all its files, and the
// next run unpacks beside it.
void TestUnpackFolder::leftoverOfAKilledRun()
{
    QFETCH(QStringList, archive);
    QFETCH(QString, change);
    QFETCH(bool, removed);
    QTemporaryDir scratch;
    const QString downloads = scratch.filePath(QStringLiteral("Downloads"));
    const QString leftover = downloads + QStringLiteral("/pkg");
    QVERIFY(QDir().mkpath(downloads));
    QVERIFY(packArchive(downloads + QStringLiteral("/pkg.exe"), archive));

    QProcess killed;
    killed.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--killed-run"), leftover, downloads + QStringLiteral("/pkg.exe"), scratch.filePath(QStringLiteral("tmp"))});
    QVERIFY(killed.waitForFinished(60000));
    QCOMPARE(killed.exitStatus(), QProcess::CrashExit);
    QVERIFY(QFileInfo(leftover + QStringLiteral("/Mirova Render/mirovapackage.7z")).isFile());
    QCOMPARE(markersIn(leftover).size(), archive.join(QLatin1Char('\n')).contains(QStringLiteral(".mirova-unpack=")) ? 2 : 1);
    // The kill was an hour ago; whatever the row does happens now.
    QVERIFY(backdate(leftover, 3600));

    const QString verb = change.section(QLatin1Char(' '), 0, 0);
    const QString target = leftover + QLatin1Char('/') + change.section(QLatin1Char(' '), 1);
    if (verb == QLatin1String("add")) {
        QVERIFY(writeFile(target, "the user's"));
    } else if (verb == QLatin1String("move")) {
        const QString elsewhere = scratch.filePath(QStringLiteral("Projects/scene.mrs"));
        QVERIFY(writeFile(elsewhere, "the user's"));
        QVERIFY(backdate(elsewhere, 2 * 3600));
        QVERIFY(QFile::rename(elsewhere, target));
    } else if (verb == QLatin1String("append")) {
        QFile file(target);
        QVERIFY(file.open(QIODevice::Append) && file.write(" and the user's") > 0);
    } else if (verb == QLatin1String("delete")) {
        QVERIFY(QFile::remove(target));
    } else if (verb == QLatin1String("marker")) {
        // The run's own marker, whatever else the archive named so.
        for (const QString &name : markersIn(leftover)) {
            if (name == kMarkerStart)
                continue;
            QFile file(leftover + QLatin1Char('/') + name);
            QVERIFY(file.open(QIODevice::Append) && file.write("keep this folder\n") > 0);
        }
    }
    const QStringList before = treeOf(leftover);

    QString reason;
    const QString folder = unpackfolder::create(leftover, &reason);

    QVERIFY2(reason.isEmpty(), qPrintable(reason));
    if (removed) {
        QCOMPARE(folder, leftover);
        QCOMPARE(treeOf(folder).size(), 1);  // only its own new marker
    } else {
        QCOMPARE(folder, leftover + QStringLiteral(" (2)"));
        QCOMPARE(treeOf(leftover), before);
    }
    QVERIFY(unpackfolder::remove(folder));
}

// A child copy of this program plays the killed run (killedRun); otherwise the tests run.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 5 && qstrcmp(argv[1], "--killed-run") == 0)
        return killedRun(argv);
    TestUnpackFolder test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_unpackfolder.moc"
