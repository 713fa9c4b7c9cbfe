// What killed runs left in the temporary folder, removed by the next run once it holds the run
// lock: on real files in the test's own TMPDIR (run-isolated.sh), with the real platform and its
// run lock, through the start checks every kind of start passes.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <unistd.h>

#include "analytics/usagereporter.h"
#include "app/startup.h"
#include "download/httphelper.h"
#include "install/installrun.h"
#include "install/sevenzip.h"

namespace {

bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

// Every entry at and below path, links listed with their target and never followed, sorted.
QStringList treeOf(const QString &path)
{
    QStringList entries;
    QDirIterator it(path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        QString line = QDir(path).relativeFilePath(info.filePath());
        if (info.isSymLink())
            line += QStringLiteral(" -> ") + info.symLinkTarget();
        entries.append(line);
    }
    entries.sort();
    return entries;
}

}  // namespace

class TestLeftovers : public QObject
{
    Q_OBJECT

private slots:
    void removedOnceTheRunLockIsHeld();
};

// The private folder of a killed elevated copy with its package-sized partial download and the
// 7-Zip folder go; anything of another account, a link named like them, a file named like them
// and folders of other names stay, and so does whatever a link inside a removed folder points to.
void TestLeftovers::removedOnceTheRunLockIsHeld()
{
    if (::geteuid() != 0)
        QSKIP("folders of another account are made as root");
    const QString temp = qEnvironmentVariable("TMPDIR");
    QVERIFY2(!temp.isEmpty() && QFileInfo(temp).isDir(), "run through run-isolated.sh");
    const QString root = temp + QStringLiteral("/");
    auto at = [&root](const char *name) { return root + QLatin1String(name); };

    // Removed.
    QVERIFY(writeFile(at("mirova-private-Ab12Cd/MirovaRender-2.6.1.0498.exe.part"), QByteArray(1 << 20, 'p')));
    QVERIFY(writeFile(at("mirova-private-Ab12Cd/MirovaRender-2.6.1.0498/Mirova Render/mirovapackage.7z"), "unpacked"));
    QVERIFY(writeFile(at("outside/keep.txt"), "kept"));
    QVERIFY(QFile::link(at("outside"), at("mirova-private-Ab12Cd/link-to-outside")));
    QVERIFY(writeFile(at("mirova-7zip-Xy34Zw/7z.exe"), "tool"));
    QVERIFY(QFile::setPermissions(at("mirova-7zip-Xy34Zw/7z.exe"), QFileDevice::ReadOwner));
    // A tool folder as 7-Zip's preparation names it (its process is this one, not a killed run's,
    // only so that its name is a real one).
    const QString tool = sevenzip::preparedTool(temp);
    QVERIFY(!tool.isEmpty());
    const QString toolFolder = QDir(temp).relativeFilePath(QFileInfo(tool).path());
    // Kept: another account's, links, a file, other names.
    QVERIFY(writeFile(at("mirova-private-Nobody/other.part"), "nobody's"));
    QVERIFY(writeFile(at("mirova-7zip-Nobody/7z.exe"), "nobody's"));
    for (const char *name : {"mirova-private-Nobody", "mirova-private-Nobody/other.part", "mirova-7zip-Nobody",
                             "mirova-7zip-Nobody/7z.exe"})
        QVERIFY(::lchown(QFile::encodeName(at(name)).constData(), 65534, 65534) == 0);
    QVERIFY(writeFile(at("target/keep.part"), "kept"));
    QVERIFY(QFile::link(at("target"), at("mirova-private-Link01")));
    QVERIFY(QFile::link(at("target"), at("mirova-7zip-Link02")));
    QVERIFY(writeFile(at("mirova-private-File01"), "a file"));
    QVERIFY(writeFile(at("mirova-private-Ab.1Cd/a"), "another name"));
    QVERIFY(writeFile(at("mirova-private-/a"), "another name"));
    QVERIFY(writeFile(at("mirova-7zip-/a"), "another name"));
    QVERIFY(writeFile(at("mirova-private-12345/a"), "another name"));  // shorter than any random part
    QVERIFY(writeFile(at("mirova-somethingelse-Ab12Cd/a"), "another name"));
    QVERIFY(writeFile(at("my-mirova-7zip-Ab12Cd/a"), "another name"));
    const QStringList before = treeOf(temp);
    QVERIFY(before.contains(toolFolder));

    HttpHelper downloader;
    UsageReporter reporter;
    InstallRun run(downloader, reporter);
    QCOMPARE(startup::checkStart(run, false, 0), startup::StartCheck::Passed);

    QStringList expected;
    for (const QString &entry : before) {
        if (!entry.startsWith(QLatin1String("mirova-private-Ab12Cd")) && !entry.startsWith(QLatin1String("mirova-7zip-Xy34Zw"))
            && !entry.startsWith(toolFolder))
            expected.append(entry);
    }
    QStringList seen = treeOf(temp);
    seen.removeAll(QStringLiteral("run"));  // what the run lock itself may make there
    QCOMPARE(seen, expected);
}

QTEST_GUILESS_MAIN(TestLeftovers)

#include "test_leftovers.moc"
