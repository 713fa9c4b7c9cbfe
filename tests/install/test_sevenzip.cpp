// The 7-Zip tool the installer writes for itself and the reading of 7-Zip's progress output,
// against the real 7zz program and a recorded sample of its "-bsp1" output.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include "install/sevenzip.h"

Q_DECLARE_METATYPE(std::optional<int>)

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

mode_t modeOf(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

}  // namespace

class TestSevenZip : public QObject
{
    Q_OBJECT

private slots:
    void parsesOneChunk_data();
    void parsesOneChunk();
    void recordedOutputMovesThroughEveryPercentage_data();
    void recordedOutputMovesThroughEveryPercentage();
    void characterSplitBetweenChunks();
    void toolIsWrittenIntoOwnPrivateFolder();
    void toolFolderThatCannotBeCreated();
};

void TestSevenZip::parsesOneChunk_data()
{
    QTest::addColumn<QByteArray>("chunk");
    QTest::addColumn<std::optional<int>>("expected");

    // The rules for a plain last line.
    QTest::newRow("percent, count, name") << QByteArray("42% 3 - name") << std::optional<int>(42);
    QTest::newRow("blanks around") << QByteArray("  42% 3 - name  ") << std::optional<int>(42);
    QTest::newRow("after earlier lines") << QByteArray("Extracting archive: a.7z\r\n 7% 1 - x")
                                         << std::optional<int>(7);
    QTest::newRow("ends with CRLF") << QByteArray("42% 3 - name\r\n") << std::optional<int>();
    QTest::newRow("ends with LF (Linux 7zz)") << QByteArray("42% 3 - name\n") << std::optional<int>();
    QTest::newRow("no number before first blank") << QByteArray("Extracting archive: a.7z")
                                                  << std::optional<int>();
    QTest::newRow("empty") << QByteArray() << std::optional<int>();
    // Lines rewritten in place with backspaces, as 7-Zip writes them to a pipe.
    QTest::newRow("rewritten")
        << QByteArray("  0%\b\b\b\b    \b\b\b\b 42% 3 - name") << std::optional<int>(42);
    QTest::newRow("rewritten then wiped")
        << QByteArray(" 42% 3 - name\b\b\b\b\b\b\b\b\b\b\b\b\b             \b\b\b\b\b\b\b\b\b\b\b\b\b")
        << std::optional<int>(42);
    QTest::newRow("closing words keep the last state")
        << QByteArray(" 99% 14 - x\b\b\b\b\b\b\b\b\b\b\b           \b\b\b\b\b\b\b\b\b\b\bEverything is Ok")
        << std::optional<int>(99);
    QTest::newRow("scan line is no progress")
        << QByteArray("  0M Scan\b\b\b\b\b\b\b\b\b         \b\b\b\b\b\b\b\b\b1 file, 183 bytes (1 KiB)")
        << std::optional<int>();
    QTest::newRow("carriage-return rewrite") << QByteArray(" 10% 1 - a\r 55% 2 - b")
                                             << std::optional<int>(55);
}

void TestSevenZip::parsesOneChunk()
{
    QFETCH(QByteArray, chunk);
    QFETCH(std::optional<int>, expected);
    sevenzip::ProgressReader reader;
    QCOMPARE(reader.feed(chunk), expected);
}

void TestSevenZip::recordedOutputMovesThroughEveryPercentage_data()
{
    QTest::addColumn<int>("chunkSize");
    QTest::newRow("byte by byte") << 1;
    QTest::newRow("odd small chunks") << 7;
    QTest::newRow("pipe-sized chunks") << 512;
}

// 7zz 26.02 unpacking a 254 MiB archive into a pipe with -bsp1 (tests/install/fixtures).
void TestSevenZip::recordedOutputMovesThroughEveryPercentage()
{
    QFETCH(int, chunkSize);
    const QByteArray output = readFile(QStringLiteral(SEVENZIP_FIXTURE));
    QVERIFY(output.size() > 1000);

    QList<int> printed;
    QRegularExpressionMatchIterator it =
        QRegularExpression(QStringLiteral("(\\d+)%")).globalMatch(QString::fromUtf8(output));
    while (it.hasNext())
        printed.append(it.next().captured(1).toInt());
    QVERIFY(printed.size() > 50);

    sevenzip::ProgressReader reader;
    QList<int> seen;
    for (int at = 0; at < output.size(); at += chunkSize) {
        if (const std::optional<int> value = reader.feed(output.mid(at, chunkSize));
            value && (seen.isEmpty() || seen.last() != *value))
            seen.append(*value);
    }

    // Every state 7-Zip printed shows up, in its order, up to the last one (99 %).
    QList<int> distinctPrinted;
    for (int value : printed) {
        if (distinctPrinted.isEmpty() || distinctPrinted.last() != value)
            distinctPrinted.append(value);
    }
    if (chunkSize == 1) {
        QCOMPARE(seen, distinctPrinted);
    } else {
        // Bigger chunks skip states, and a chunk that ends after "Everything is Ok" and the
        // summary lines shows none of its own; the bar still climbs to the last few percent.
        QVERIFY(std::is_sorted(seen.cbegin(), seen.cend()));
        QVERIFY2(seen.size() > 10, qPrintable(QString::number(seen.size())));
        QVERIFY2(seen.last() >= 90, qPrintable(QString::number(seen.last())));
    }
}

void TestSevenZip::characterSplitBetweenChunks()
{
    sevenzip::ProgressReader reader;
    QCOMPARE(reader.feed(QByteArray(" 42% 3 - dossier \xc3")), std::optional<int>(42));
    QCOMPARE(reader.feed(QByteArray("\xa9t\xc3\xa9/notice.txt")), std::optional<int>(42));
    QCOMPARE(reader.feed(QByteArray("\b\b\b\b 43% 4 - \xc3\xa9")), std::optional<int>(43));
}

void TestSevenZip::toolIsWrittenIntoOwnPrivateFolder()
{
    QTemporaryDir temp;
    const QString parent = temp.path() + QStringLiteral("/");
    // Someone else's files under the names the tool used to have in the temporary folder.
    for (const char *name : {"7z.exe", "7z.dll"}) {
        QFile planted(parent + QLatin1String(name));
        QVERIFY(planted.open(QIODevice::WriteOnly));
        planted.write("#!/bin/sh\necho planted\n");
        planted.close();
        planted.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    const QString program = sevenzip::preparedTool(parent);
    QVERIFY(!program.isEmpty());
    QCOMPARE(QFileInfo(program).fileName(), QStringLiteral("7z.exe"));
    const QString folder = QFileInfo(program).path();
    QVERIFY(folder != temp.path());
    QCOMPARE(QFileInfo(folder).path(), temp.path());
    QCOMPARE(modeOf(folder), mode_t(0700));
    QCOMPARE(modeOf(program), mode_t(0700));
    QCOMPARE(QFileInfo(program).ownerId(), ::getuid());
    QCOMPARE(readFile(parent + QStringLiteral("7z.exe")), QByteArray("#!/bin/sh\necho planted\n"));

    // It is the real 7-Zip and it unpacks.
    QProcess sevenZip;
    sevenZip.start(program, {QStringLiteral("i")});
    QVERIFY(sevenZip.waitForFinished(30000));
    QCOMPARE(sevenZip.exitCode(), 0);
    QVERIFY(sevenZip.readAllStandardOutput().contains("7-Zip"));

    // Once per process: a second call gives the same program.
    QCOMPARE(sevenzip::preparedTool(parent), program);
}

void TestSevenZip::toolFolderThatCannotBeCreated()
{
    QTemporaryDir temp;
    // A regular file where the parent folder should be: nothing can be created below it.
    const QString parent = temp.path() + QStringLiteral("/not-a-folder");
    QFile file(parent);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // Fresh process state is needed: the tool of the previous test function must not be reused.
    QProcess self;
    self.start(QCoreApplication::applicationFilePath(),
               {QStringLiteral("--prepare-tool-in"), parent + QStringLiteral("/")});
    QVERIFY(self.waitForFinished(30000));
    QCOMPARE(self.exitCode(), 0);
    QCOMPARE(self.readAllStandardOutput().trimmed(), QByteArray("tool: <none>"));
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--prepare-tool-in") {
        const QString program = sevenzip::preparedTool(QString::fromLocal8Bit(argv[2]));
        QTextStream(stdout) << "tool: " << (program.isEmpty() ? QStringLiteral("<none>") : program) << "\n";
        return 0;
    }
    TestSevenZip test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_sevenzip.moc"
