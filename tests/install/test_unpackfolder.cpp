// The folder a download is unpacked into, on real files: what may already lie at its name in
// Downloads (the user's folder, a link, a file, a leftover of a killed run, a look-alike), which
// folder the run gets, and that nothing of the user's is written or removed.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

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

// A marker as a run of ours writes it: taken from a folder the code made.
QByteArray markerText()
{
    QTemporaryDir scratch;
    const QString folder = unpackfolder::create(scratch.filePath(QStringLiteral("probe")));
    return readFile(folder + QLatin1Char('/') + QLatin1String(unpackfolder::kMarkerName));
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
    const QByteArray marker = markerText();
    QVERIFY(!marker.isEmpty());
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
                if (!writeFile(root + QLatin1Char('/') + entry.mid(7) + QLatin1Char('/') + QLatin1String(unpackfolder::kMarkerName),
                               marker))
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
    // Links are compared by where they point, relative to their root.
    QStringList seen = treeOf(root);
    seen.replaceInStrings(root, QStringLiteral("<root>"));
    QStringList wanted = treeOf(expectedRoot);
    wanted.replaceInStrings(expectedRoot, QStringLiteral("<root>"));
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

QTEST_GUILESS_MAIN(TestUnpackFolder)

#include "test_unpackfolder.moc"
