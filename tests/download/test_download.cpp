// The download coordinator and its parts against our own fault-injecting HTTP server on loopback.

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include "core/failure.h"
#include "core/md5.h"
#include "download/downloadhelper.h"
#include "download/httphelper.h"
#include "download/packagenaming.h"
#include "download/releaseclient.h"
#include "download/releasequery.h"
#include "download/transferpolicy.h"
#include "downloadtestsupport.h"
#include "packageserver.h"

using namespace downloadtest;
using Fault = PackageServer::Fault;
Q_DECLARE_METATYPE(PackageServer::Fault)
Q_DECLARE_METATYPE(failure::Reason)
Q_DECLARE_METATYPE(packagenaming::PackageTransport)

namespace {

QString md5Of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

const QString kPackageName = QStringLiteral("MirovaRender-2.6.2.0100.zip");
const QString kPartName = kPackageName + QStringLiteral(".part");
const QString kRecordName = kPackageName + QStringLiteral(".parts");

// The six parts of a package of `size` bytes: inclusive ranges as requested, neighbours
// overlapping by two bytes, the last one ending one past the package.
qint64 partStart(int i, qint64 size) { return i == 0 ? 0 : i * size / 6 - 1; }
qint64 partEnd(int i, qint64 size) { return (i + 1) * size / 6; }
qint64 partLength(int i, qint64 size) { return qMin(partEnd(i, size), size - 1) - partStart(i, size) + 1; }

QByteArray rangeHeader(qint64 first, qint64 last)
{
    return "bytes=" + QByteArray::number(first) + '-' + QByteArray::number(last);
}

QList<QByteArray> sorted(QList<QByteArray> list)
{
    std::sort(list.begin(), list.end());
    return list;
}

// Every name the package may take in Downloads: its own, and beside a folder of the user's there
// "<stem>~2.<ext>" up to "<stem>~9.<ext>".
QStringList everyPackageName()
{
    QStringList names{kPackageName};
    for (int choice = 2; choice <= 9; ++choice)
        names << QStringLiteral("MirovaRender-2.6.2.0100~%1.zip").arg(choice);
    return names;
}

QList<QByteArray> wholeParts(qint64 size)
{
    QList<QByteArray> ranges;
    for (int i = 0; i < 6; ++i)
        ranges << rangeHeader(partStart(i, size), partEnd(i, size));
    return sorted(ranges);
}

// The control record beside a partial download, read the way any other program would read it.
struct Record {
    bool valid = false;
    QString url;
    qint64 size = 0;
    QString md5;
    QList<qint64> done;
};

Record readRecord(const QString &path)
{
    QFile file(path);
    Record record;
    if (!file.open(QIODevice::ReadOnly))
        return record;
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    record.url = root.value(QStringLiteral("url")).toString();
    record.size = qint64(root.value(QStringLiteral("size")).toDouble());
    record.md5 = root.value(QStringLiteral("md5")).toString();
    const QJsonArray parts = root.value(QStringLiteral("parts")).toArray();
    for (int i = 0; i < parts.size(); ++i) {
        const QJsonObject part = parts.at(i).toObject();
        if (qint64(part.value(QStringLiteral("start")).toDouble()) != partStart(i, record.size)
            || qint64(part.value(QStringLiteral("end")).toDouble()) != partEnd(i, record.size))
            return record;
        record.done << qint64(part.value(QStringLiteral("done")).toDouble());
    }
    record.valid = root.value(QStringLiteral("format")).toInt() == 1 && record.done.size() == 6;
    return record;
}

bool writeRecord(const QString &path, const Record &record)
{
    QJsonArray parts;
    for (int i = 0; i < record.done.size(); ++i) {
        parts.append(QJsonObject{{QStringLiteral("start"), double(partStart(i, record.size))},
                                 {QStringLiteral("end"), double(partEnd(i, record.size))},
                                 {QStringLiteral("done"), double(record.done.at(i))}});
    }
    const QJsonObject root{{QStringLiteral("format"), 1}, {QStringLiteral("url"), record.url},
                           {QStringLiteral("size"), double(record.size)}, {QStringLiteral("md5"), record.md5},
                           {QStringLiteral("parts"), parts}};
    QFile file(path);
    const QByteArray text = QJsonDocument(root).toJson();
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// What a name itself is, a link there not followed.
bool nameExists(const QString &path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

bool isSymbolicLink(const QString &path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

// The number of names of a regular file; 0 for anything else.
int linkCount(const QString &path)
{
    struct stat info;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return 0;
    return int(info.st_nlink);
}

}  // namespace

class DownloadTest : public QObject
{
    Q_OBJECT

private:
    PackageServer *server = nullptr;
    DownloadsFolder *downloads = nullptr;

    // Serves `package` and answers the release query with its URL, MD5 and size.
    void offerPackage(const QByteArray &package, const QString &md5 = QString())
    {
        server->setPackage(package);
        server->setReleaseAnswer(PackageServer::releaseJson(
            server->packageUrl(), md5.isEmpty() ? md5Of(package) : md5, package.size()));
    }
    QList<QByteArray> rangeHeaders() const { return server->ranges(); }

private slots:
    void initTestCase()
    {
        initFileLog("test_download");
        qunsetenv("http_proxy");
        qunsetenv("https_proxy");
        qunsetenv("all_proxy");
    }

    void init()
    {
        server = new PackageServer;
        QVERIFY(server->start());
        qputenv("MIROVA_RELEASE_URL", server->releaseBaseUrl().toUtf8());
        downloads = new DownloadsFolder;
        download::setTransferTimeoutsForTesting(0, 0);
    }

    void cleanup()
    {
        delete downloads;
        delete server;
        download::setTransferTimeoutsForTesting(0, 0);
    }

    // ---- release query -------------------------------------------------------------------------

    void queryRequestIsExact()
    {
        server->setReleaseAnswer("{\"code\":401,\"msg\":\"unauthorised\"}");
        HttpHelper helper;
        const Run run = runDownload(helper);
        QCOMPARE(run.fails, QList<int>{401});
        QCOMPARE(server->requests.size(), 1);
        const PackageServer::Request &request = server->requests.first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, QByteArray("/fusion-api/setup/getAvailableInstaller"));
        QCOMPARE(request.headers.value("content-type"), QByteArray("application/json"));
        QCOMPARE(request.body, QByteArray("{\"clientType\":1,\"majorVersion\":\"2.6\"}"));
    }

    void queryFailures_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("stall");
        QTest::addColumn<int>("expected");
        QTest::addColumn<failure::Reason>("reason");
        const failure::Reason refused = failure::Reason::ReleaseRefused;
        const failure::Reason none = failure::Reason::NoRelease;
        QTest::newRow("code 401") << QByteArray("{\"code\":401,\"msg\":\"no\"}") << 200 << false << 401 << refused;
        QTest::newRow("code in an HTTP error") << QByteArray("{\"code\":7}") << 500 << false << 7 << refused;
        QTest::newRow("not JSON") << QByteArray("<html>gateway</html>") << 200 << false << -1 << none;
        QTest::newRow("no data") << QByteArray("{\"code\":0,\"msg\":\"ok\"}") << 200 << false << -1 << none;
        QTest::newRow("empty URL") << QByteArray("{\"code\":0,\"data\":{\"latestAvailableInstaller\":\"\",\"installerSize\":5}}")
                                   << 200 << false << -1 << none;
        QTest::newRow("no answer in time") << QByteArray() << 200 << true << -1 << none;
    }

    void queryFailures()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, status);
        QFETCH(bool, stall);
        QFETCH(int, expected);
        download::setTransferTimeoutsForTesting(500, 0);
        server->setReleaseAnswer(answer, status);
        server->setReleaseStall(stall);
        HttpHelper helper;
        const Run run = runDownload(helper);
        QCOMPARE(run.fails, QList<int>{expected});
        QFETCH(failure::Reason, reason);
        QCOMPARE(run.failures.first().reason, reason);
        QVERIFY(run.finished.isEmpty());
        QVERIFY(run.paths.isEmpty());
        QCOMPARE(server->rangeRequestCount(), 0);
    }

    void queryWithoutServer()
    {
        qputenv("MIROVA_RELEASE_URL", "http://127.0.0.1:1/fusion-api");  // nothing listens there
        HttpHelper helper;
        QCOMPARE(runDownload(helper).fails, QList<int>{-1});
    }

    // The release answer's texts reach the file log as values after our own prefix, never as lines
    // of their own: a message or a digest cannot write a record that reads like a glog line or a
    // crash trace. A digest that is no digest makes the query fail before anything else.
    void hostileAnswerWritesNoLinesOfItsOwn_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QString>("logged");  // what the log holds instead, escaped
        const QByteArray forgedRecord = "I1217 10:00:00.000000  4242 httphelper.cpp:330] md5 equal send finish";
        QTest::newRow("message forging a glog record")
            << QByteArray("{\"code\":7,\"msg\":\"busy\\n" + forgedRecord + "\"}") << 7
            << "RETURN CODE: 7 return msg: busy\\nI1217 10:00:00.000000  4242";
        QTest::newRow("message with a terminal sequence")
            << QByteArray("{\"code\":7,\"msg\":\"\\u001b[2J\\r*** SIGSEGV (@0x41414141) received\"}") << 7
            << "return msg: \\x1b[2J\\r*** SIGSEGV (@0x41414141) received";
        QTest::newRow("digest forging a crash trace")
            << QByteArray("{\"code\":0,\"data\":{\"latestAvailableInstaller\":\"http://127.0.0.1:1/pkg/a-1.zip\","
                          "\"installerMd5\":\"0\\n*** SIGSEGV (@0x41414141) received by PID 1\\n    @ 0x41414141\","
                          "\"installerSize\":5}}")
            << -1 << "the answer's MD5 is not 32 hexadecimal digits, no release taken: 0\\n*** SIGSEGV";
        QTest::newRow("endless message")
            << QByteArray("{\"code\":7,\"msg\":\"" + QByteArray(200000, 'x') + "\"}") << 7
            << "...(199700 more characters)";
    }

    void hostileAnswerWritesNoLinesOfItsOwn()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, expected);
        QFETCH(QString, logged);
        const int logBefore = fileLogText().size();
        server->setReleaseAnswer(answer);
        HttpHelper helper;
        QCOMPARE(runDownload(helper).fails, QList<int>{expected});
        QCOMPARE(server->requests.size(), 1);  // nothing fetched after a failed query
        const QString log = fileLogText().mid(logBefore);
        QVERIFY2(log.contains(logged), qPrintable(log.right(2000)));
        // Every line is a glog record of ours: severity letter, date, time, thread, file:line.
        static const QRegularExpression ownRecord(QStringLiteral("^[IWEF]\\d{4,8} \\d\\d:\\d\\d:\\d\\d\\.\\d{6} +[0-9a-fx]+ [\\w.]+:\\d+\\] "));
        for (const QString &line : log.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            QVERIFY2(ownRecord.match(line).hasMatch(), qPrintable(line.left(300)));
            QVERIFY2(!line.startsWith(QLatin1String("I1217 10:00:00.000000  4242")), qPrintable(line.left(300)));
            QVERIFY2(line.size() < 2000, qPrintable(line.left(300)));
            QVERIFY2(!line.contains(QChar(0x1b)) && !line.contains(QLatin1Char('\r')), qPrintable(line.left(300)));
        }
    }

    void parseAnswer_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("md5");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("version");
        const QString url = QStringLiteral("https://cdn.example.invalid/MirovaRender-2.6.2.0100.exe");
        const QString md5 = QStringLiteral("0123456789abcdef0123456789abcdef");
        QTest::newRow("release") << QByteArray("{\"code\":0,\"data\":{\"latestAvailableInstaller\":\"https://cdn.example.invalid/MirovaRender-2.6.2.0100.exe\",\"installerMd5\":\"0123456789ABCDEF0123456789abcdef\",\"installerSize\":5368709120}}")
                                 << 0 << url << md5 << qint64(5368709120) << "2.6.2.0100";
        QTest::newRow("size rounded up") << QByteArray("{\"data\":{\"latestAvailableInstaller\":\"a-1.zip\",\"installerMd5\":\"0123456789abcdef0123456789abcdef\",\"installerSize\":12345.6}}")
                                         << 0 << "a-1.zip" << md5 << qint64(12346) << "1";
        QTest::newRow("size as text") << QByteArray("{\"data\":{\"latestAvailableInstaller\":\"x\",\"installerMd5\":\"0123456789abcdef0123456789abcdef\",\"installerSize\":\"12345\"}}")
                                      << 0 << "x" << md5 << qint64(0) << "";
        // The MD5 is 32 hexadecimal digits or the answer names no release: everything later
        // compares, logs and stores it as that text.
        const auto withMd5 = [](const QByteArray &md5Json) {
            return "{\"code\":0,\"data\":{\"latestAvailableInstaller\":\"https://h.invalid/a-1.exe\",\"installerMd5\":"
                   + md5Json + ",\"installerSize\":5}}";
        };
        const QList<QPair<const char *, QByteArray>> badMd5s{
            {"md5 missing", "null"},
            {"md5 empty", "\"\""},
            {"md5 of 31 digits", "\"0123456789abcdef0123456789abcde\""},
            {"md5 of 33 digits", "\"0123456789abcdef0123456789abcdef0\""},
            {"md5 with a blank", "\" 123456789abcdef0123456789abcdef\""},
            {"md5 not hexadecimal", "\"0123456789abcdef0123456789abcdeg\""},
            {"md5 as a number", "12345678901234567890123456789012"},
            {"md5 with a crash trace", "\"\\n*** SIGSEGV (@0x41414141) received by PID 1\""},
        };
        for (const auto &bad : badMd5s)
            QTest::newRow(bad.first) << withMd5(bad.second) << 0 << "" << "" << qint64(0) << "";
        QTest::newRow("url with a line break")
            << QByteArray("{\"data\":{\"latestAvailableInstaller\":\"https://h.invalid/a\\n-1.exe\",\"installerMd5\":\"0123456789abcdef0123456789abcdef\"}}")
            << 0 << "" << "" << qint64(0) << "";
        QTest::newRow("code 401") << QByteArray("{\"code\":401,\"msg\":\"m\"}") << 401 << "" << "" << qint64(0) << "";
        QTest::newRow("code as text counts as success") << QByteArray("{\"code\":\"401\"}") << 0 << "" << "" << qint64(0) << "";
        QTest::newRow("not JSON") << QByteArray("{{") << 0 << "" << "" << qint64(0) << "";
    }

    void parseAnswer()
    {
        QFETCH(QByteArray, answer);
        const releasequery::Answer parsed = releasequery::parseAnswer(answer);
        QTEST(parsed.code, "code");
        QTEST(parsed.release.downloadUrl, "url");
        QTEST(parsed.release.md5, "md5");
        QTEST(parsed.release.size, "size");
        QTEST(parsed.release.version, "version");
    }

    void versionLabel_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("label");
        QTest::newRow("version cut from the URL")
            << QByteArray("{\"code\":0,\"data\":{\"latestAvailableInstaller\":\"https://h.invalid/a/MirovaRender-2.6.2.0100.exe\","
                          "\"installerMd5\":\"0123456789abcdef0123456789abcdef\"}}")
            << "Version 2.6.2.0100";
        QTest::newRow("URL without dash")
            << QByteArray("{\"code\":0,\"data\":{\"latestAvailableInstaller\":\"https://h.invalid/setup.exe\","
                          "\"installerMd5\":\"0123456789abcdef0123456789abcdef\"}}")
            << "Version https://h.invalid/setup";
        QTest::newRow("malformed MD5")
            << QByteArray("{\"code\":0,\"data\":{\"latestAvailableInstaller\":\"https://h.invalid/a/MirovaRender-2.6.2.0100.exe\","
                          "\"installerMd5\":\"not a digest\"}}")
            << "Version 2.6.1.0498";
        QTest::newRow("code 401") << QByteArray("{\"code\":401}") << "Version 2.6.1.0498";
        QTest::newRow("no release") << QByteArray("{\"code\":0,\"data\":{}}") << "Version 2.6.1.0498";
        QTest::newRow("not JSON") << QByteArray("<html>") << "Version 2.6.1.0498";
    }

    void versionLabel()
    {
        QFETCH(QByteArray, answer);
        QTEST(releasequery::versionLabel(answer, QStringLiteral("2.6.1.0498")), "label");
    }

    // The label's query waits for the complete answer, however it is cut into pieces, and shows
    // nothing at all when no answer comes.
    void versionLabelQuery_data()
    {
        QTest::addColumn<bool>("pieces");
        QTest::addColumn<bool>("stall");
        QTest::addColumn<QString>("label");
        QTest::newRow("one piece") << false << false << "Version 2.6.2.0100";
        QTest::newRow("two pieces") << true << false << "Version 2.6.2.0100";
        QTest::newRow("no answer") << false << true << QString();
    }

    void versionLabelQuery()
    {
        QFETCH(bool, pieces);
        QFETCH(bool, stall);
        download::setTransferTimeoutsForTesting(800, 0);
        offerPackage(patternBytes(100));
        server->setReleaseInPieces(pieces);
        server->setReleaseStall(stall);
        QObject context;
        QStringList shown;
        releasequery::queryVersionLabel(&context, server->releaseBaseUrl(),
                                        [&shown](const QString &text) { shown << text; });
        QTest::qWait(1600);
        QFETCH(QString, label);
        QCOMPARE(shown, label.isEmpty() ? QStringList() : QStringList{label});
    }

    // ---- download ------------------------------------------------------------------------------

    void sixRangesAndProgress()
    {
        const QByteArray package = patternBytes(600);
        offerPackage(package);
        HttpHelper helper;
        const Run run = runDownload(helper);
        QCOMPARE(run.fails, QList<int>{});
        QCOMPARE(run.finished.size(), 1);
        QCOMPARE(run.paths, QStringList{downloads->path(kPackageName)});
        QList<QByteArray> ranges = rangeHeaders();
        std::sort(ranges.begin(), ranges.end());
        QCOMPARE(ranges, (QList<QByteArray>{"bytes=0-100", "bytes=199-300", "bytes=299-400",
                                            "bytes=399-500", "bytes=499-600", "bytes=99-200"}));
        QCOMPARE(run.percents.last(), 101);  // 610 bytes of 600, the overlaps included
        QCOMPARE(readFile(downloads->path(kPackageName)), package);
        for (const PackageServer::Request &request : server->requests) {
            if (request.method == "GET")
                QCOMPARE(request.headers.value("user-agent"),
                         QByteArray("Mozilla/5.0 (Windows NT 10.0; WOW64) Chrome/76.0.3809.132"));
        }
    }

    void matchingFileIsReused()
    {
        // Large enough that its digest takes a while: the GUI thread serves its timers meanwhile.
        const QByteArray package = patternBytes(64 * 1024 * 1024);
        offerPackage(package, md5Of(package).toUpper());
        QVERIFY(writeFile(downloads->path(kPackageName), package));
        HttpHelper helper;
        int ticks = 0;
        int ticksAtPath = -1;
        QTimer ticker;
        ticker.setInterval(1);
        connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
        ticker.start();
        int ticksAtFinish = -1;
        connect(&helper, &HttpHelper::InstallerPath, [&] { ticksAtPath = ticks; });
        connect(&helper, &HttpHelper::FileDownloadFinished, [&] { ticksAtFinish = ticks; });
        const Run run = runDownload(helper);
        QCOMPARE(run.paths, QStringList{downloads->path(kPackageName)});
        QCOMPARE(run.finished, QList<int>{0});
        QVERIFY(run.fails.isEmpty());
        // The package handed on is the one in Downloads, with no checked copy of its own, and the
        // release's MD5 in the compared form.
        QCOMPARE(run.packages.first().path, downloads->path(kPackageName));
        QCOMPARE(run.packages.first().verifiedCopy, QString());
        QCOMPARE(run.packages.first().md5, md5Of(package));
        QCOMPARE(helper.ExpectedMd5(), md5Of(package));
        QCOMPARE(server->rangeRequestCount(), 0);
        QVERIFY2(ticksAtFinish > ticksAtPath, "the digest blocked the GUI thread");
    }

    void wrongFileIsFetchedAgain()
    {
        const QByteArray package = patternBytes(5000);
        offerPackage(package);
        QVERIFY(writeFile(downloads->path(kPackageName), patternBytes(9000, 99)));
        HttpHelper helper;
        const Run run = runDownload(helper);
        QCOMPARE(run.finished.size(), 1);
        QCOMPARE(server->rangeRequestCount(), 6);
        QCOMPARE(readFile(downloads->path(kPackageName)), package);  // shorter than before: truncated
    }

    // Every fault ends in exactly one outcome signal, and the file is reported complete only when
    // it is the package.
    void faults_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<int>("part");
        QTest::addColumn<QString>("outcome");  // "complete", "kept" (partial file and record kept), "removed"
        QTest::newRow("closed mid-part") << Fault::CloseMidPart << 1 << "kept";
        QTest::newRow("500") << Fault::Status500 << 2 << "kept";
        QTest::newRow("501") << Fault::Status501 << 3 << "kept";
        QTest::newRow("503") << Fault::Status503 << 4 << "kept";
        QTest::newRow("404 for one part") << Fault::Status404 << 0 << "kept";
        QTest::newRow("416 for one part") << Fault::Status416 << 5 << "kept";
        QTest::newRow("stall") << Fault::Stall << 2 << "kept";
        QTest::newRow("fewer bytes") << Fault::FewerBytes << 1 << "kept";
        QTest::newRow("wrong content") << Fault::WrongContent << 3 << "removed";  // the MD5 check refused it
        QTest::newRow("range ignored") << Fault::IgnoreRange << -1 << "complete";
        QTest::newRow("redirected") << Fault::Redirect << -1 << "complete";
        // The bytes seem to belong one further on: the last part's range ends one past the
        // package, and nothing may be written there.
        QTest::newRow("late Content-Range, last part") << Fault::LateContentRange << 5 << "removed";
        QTest::newRow("late Content-Range, middle part") << Fault::LateContentRange << 2 << "removed";
    }

    void faults()
    {
        QFETCH(Fault, fault);
        QFETCH(int, part);
        QFETCH(QString, outcome);
        download::setTransferTimeoutsForTesting(0, 1000);
        const QByteArray package = patternBytes(3 * 1024 * 1024 + 17);
        offerPackage(package);
        server->setFault(fault, part);
        const QString partPath = downloads->path(kPartName);
        // Whatever the server sends, no byte lands outside the package.
        qint64 sizeWhenChecked = -1;
        HttpHelper helper;
        connect(&helper, &HttpHelper::PartFileComplete, this,
                [&sizeWhenChecked](const QString &path) { sizeWhenChecked = QFileInfo(path).size(); });
        const Run run = runDownload(helper, 1500);
        QCOMPARE(run.outcomes(), 1);
        if (sizeWhenChecked >= 0)
            QCOMPARE(sizeWhenChecked, qint64(package.size()));
        if (outcome == QLatin1String("complete")) {
            QCOMPARE(run.finished.size(), 1);
            QCOMPARE(readFile(downloads->path(kPackageName)), package);
            QVERIFY(!nameExists(partPath));
            QVERIFY(!nameExists(downloads->path(kRecordName)));
            return;
        }
        QCOMPARE(run.fails, QList<int>{0});
        // A part that ended short (no error of its own) leaves the file incomplete; a part that
        // failed fails the transfer; bytes that are not the release's fail the check.
        const failure::Reason reason = outcome == QLatin1String("removed") ? failure::Reason::ChecksumMismatch
                                       : fault == Fault::FewerBytes         ? failure::Reason::TransferIncomplete
                                                                            : failure::Reason::TransferFailed;
        QCOMPARE(run.failures.first().reason, reason);
        QVERIFY(!nameExists(downloads->path(kPackageName)));
        if (outcome == QLatin1String("removed")) {
            QVERIFY(!nameExists(partPath));
            QVERIFY(!nameExists(downloads->path(kRecordName)));
            return;
        }
        // Kept for the next attempt: the partial file at the package's size, without an error
        // page in it, and every byte the record counts is the package's.
        const QByteArray written = readFile(partPath);
        QCOMPARE(written.size(), package.size());
        QVERIFY(!written.contains("PAGE"));
        QVERIFY(!written.contains("RANGE NOT"));
        const Record record = readRecord(downloads->path(kRecordName));
        QVERIFY(record.valid);
        for (int i = 0; i < 6; ++i) {
            const qint64 start = partStart(i, package.size());
            QVERIFY(record.done.at(i) <= partLength(i, package.size()));
            QVERIFY2(written.mid(int(start), int(record.done.at(i))) == package.mid(int(start), int(record.done.at(i))),
                     qPrintable(QStringLiteral("part %1 counts bytes that are not the package's").arg(i + 1)));
        }
    }

    // A link in Downloads under the package's name (a symbolic link to one of the user's
    // documents, a hard link to it, a symbolic link to a name where nothing is yet), under the
    // part file's name or under its record's name: the download never writes through it, and
    // never takes what it leads to as the package or as a partial download to resume (not even
    // beside a record that matches the release, the document of the package's size). The
    // document keeps its bytes whatever the outcome; a verified package replaces the link as a
    // name, a failed download leaves a link under the package's name as it was, and keeps a
    // partial file and a record of its own.
    void linkInDownloads_data()
    {
        QTest::addColumn<QString>("link");     // "symbolic", "hard" or "dangling" (a symbolic link to nowhere)
        QTest::addColumn<QString>("name");     // the link's name: the package's, the part file's or the record's
        QTest::addColumn<QString>("outcome");  // "verified", "md5 mismatch" or "server error"
        QTest::addColumn<bool>("documentIsPackage");  // the document holds the package's very bytes
        QTest::addColumn<bool>("matchingRecord");  // a record of this release beside the link, claiming half of each part
        const QString package = kPackageName;
        const QString part = kPartName;
        const QString record = kRecordName;
        QTest::newRow("symbolic link, verified") << "symbolic" << package << "verified" << false << false;
        QTest::newRow("symbolic link, md5 mismatch") << "symbolic" << package << "md5 mismatch" << false << false;
        QTest::newRow("symbolic link, server error") << "symbolic" << package << "server error" << false << false;
        QTest::newRow("symbolic link to the package's bytes") << "symbolic" << package << "verified" << true << false;
        QTest::newRow("link to nowhere, verified") << "dangling" << package << "verified" << false << false;
        QTest::newRow("link to nowhere, server error") << "dangling" << package << "server error" << false << false;
        QTest::newRow("hard link, verified") << "hard" << package << "verified" << false << false;
        QTest::newRow("hard link, md5 mismatch") << "hard" << package << "md5 mismatch" << false << false;
        QTest::newRow("hard link, server error") << "hard" << package << "server error" << false << false;
        QTest::newRow("hard link to the package's bytes") << "hard" << package << "verified" << true << false;
        QTest::newRow("symbolic link as part file, verified") << "symbolic" << part << "verified" << false << false;
        QTest::newRow("symbolic link as part file, md5 mismatch") << "symbolic" << part << "md5 mismatch" << false << false;
        QTest::newRow("hard link as part file, server error") << "hard" << part << "server error" << false << false;
        QTest::newRow("symbolic link as part file, matching record") << "symbolic" << part << "verified" << false << true;
        QTest::newRow("hard link as part file, matching record") << "hard" << part << "server error" << false << true;
        QTest::newRow("symbolic link as the record, verified") << "symbolic" << record << "verified" << false << false;
        QTest::newRow("symbolic link as the record, server error") << "symbolic" << record << "server error" << false << false;
    }

    void linkInDownloads()
    {
        QFETCH(QString, link);
        QFETCH(QString, name);
        QFETCH(QString, outcome);
        QFETCH(bool, documentIsPackage);
        QFETCH(bool, matchingRecord);
        const QByteArray package = patternBytes(300000);
        // Beside a matching record the document has the package's size: only its being a link
        // keeps it from being resumed into.
        const QByteArray document = documentIsPackage ? package
                                    : matchingRecord ? patternBytes(package.size(), 99)
                                                     : QByteArray("the user's notes\n").repeated(1000);
        QTemporaryDir documents;
        const QString documentPath = documents.filePath(QStringLiteral("notes.txt"));
        if (link != QLatin1String("dangling"))
            QVERIFY(writeFile(documentPath, document));
        const QString linkPath = downloads->path(name);
        if (link == QLatin1String("hard"))
            QCOMPARE(::link(QFile::encodeName(documentPath).constData(), QFile::encodeName(linkPath).constData()), 0);
        else
            QVERIFY(QFile::link(documentPath, linkPath));

        const QString md5 = outcome == QLatin1String("md5 mismatch") ? md5Of("another package") : md5Of(package);
        offerPackage(package, md5);
        if (matchingRecord) {
            Record record;
            record.url = server->packageUrl();
            record.size = package.size();
            record.md5 = md5;
            for (int i = 0; i < 6; ++i)
                record.done << partLength(i, package.size()) / 2;
            QVERIFY(writeRecord(downloads->path(kRecordName), record));
        }
        if (outcome == QLatin1String("server error"))
            server->setFault(Fault::Status503, 2);
        HttpHelper helper;
        const Run run = runDownload(helper);
        const bool verified = outcome == QLatin1String("verified");
        QCOMPARE(run.outcomes(), 1);
        QCOMPARE(run.finished.size(), verified ? 1 : 0);
        QVERIFY(server->rangeRequestCount() > 0);  // downloaded, never taken from the link
        if (matchingRecord) {  // nothing resumed from the link: every part requested from its start
            for (const QByteArray &range : rangeHeaders())
                QVERIFY2(wholeParts(package.size()).contains(range), range.constData());
        }

        // The document is untouched; a link to nowhere still leads to nothing.
        if (link == QLatin1String("dangling")) {
            QVERIFY(!nameExists(documentPath));
        } else {
            QCOMPARE(readFile(documentPath), document);
            const bool linkStays = name == kPackageName && !verified;
            QCOMPARE(linkCount(documentPath), link == QLatin1String("hard") && linkStays ? 2 : 1);
        }

        const QString packagePath = downloads->path(kPackageName);
        for (const QString &kept : {downloads->path(kPartName), downloads->path(kRecordName)}) {
            if (outcome == QLatin1String("server error")) {
                // The failed download keeps a partial file and a record of its own for the next one.
                QVERIFY(!isSymbolicLink(kept));
                QCOMPARE(linkCount(kept), 1);
            } else {
                QVERIFY(!nameExists(kept));
            }
        }
        if (verified) {
            // The package's name is now the verified package itself: a file with one name.
            QVERIFY(!isSymbolicLink(packagePath));
            QCOMPARE(linkCount(packagePath), 1);
            QCOMPARE(readFile(packagePath), package);
        } else if (name == kPackageName) {
            // The link is still there as it was.
            QCOMPARE(isSymbolicLink(packagePath), link != QLatin1String("hard"));
            if (link != QLatin1String("hard"))
                QCOMPARE(QFileInfo(packagePath).symLinkTarget(), documentPath);
        } else {
            QVERIFY(!nameExists(packagePath));
        }
    }

    // The download's working files beside the package ("<name>.part", its record "<name>.parts")
    // cannot have their usual names: a folder of the user's is there, or the package's name is so
    // long that those names would pass the 255-byte limit of a file name. The download still
    // works, the folder is left as it was, and a failed attempt is still resumed by the next one.
    // A folder of the user's at the package's name itself is left alone too: the verified package
    // gets its second name beside it ("<stem>~2.<ext>", or the next without a folder), the outcome
    // names that path, and a later run finds the package there instead of failing.
    void workingNames_data()
    {
        QTest::addColumn<QString>("name");          // the package's file name
        QTest::addColumn<QStringList>("folders");   // folders of the user's put there first
        QTest::addColumn<bool>("interrupted");      // the first attempt fails mid-part, a Retry follows
        QTest::addColumn<QString>("packageName");   // the name the verified package gets
        const QString longName = QString(250, QLatin1Char('a')) + QStringLiteral(".zip");
        const QString longWideName = QString(125, QChar(0x00FC)) + QStringLiteral(".zip");  // 254 bytes in UTF-8
        const QString name = kPackageName;
        QTest::newRow("folder at the partial file's name") << name << QStringList{kPartName} << false << name;
        QTest::newRow("folder at the partial file's name, Retry") << name << QStringList{kPartName} << true << name;
        QTest::newRow("folder at the record's name, Retry") << name << QStringList{kRecordName} << true << name;
        QTest::newRow("folder at the record's new name, Retry")
            << name << QStringList{kRecordName + QStringLiteral(".new")} << true << name;
        QTest::newRow("254-character name") << longName << QStringList() << false << longName;
        QTest::newRow("254-character name, Retry") << longName << QStringList() << true << longName;
        QTest::newRow("254 bytes of two-byte characters, Retry") << longWideName << QStringList() << true << longWideName;
        // "<name>.part" fits, "<name>.parts.new" (the record being replaced) would not.
        const QString name246 = QString(242, QLatin1Char('b')) + QStringLiteral(".zip");
        QTest::newRow("246-character name, folder at its partial file's name, Retry")
            << name246 << QStringList{name246 + QStringLiteral(".part")} << true << name246;
        const QString second = QStringLiteral("MirovaRender-2.6.2.0100~2.zip");
        const QString third = QStringLiteral("MirovaRender-2.6.2.0100~3.zip");
        QTest::newRow("folder at the package's name") << name << QStringList{name} << false << second;
        QTest::newRow("folder at the package's name, Retry") << name << QStringList{name} << true << second;
        QTest::newRow("folders at the package's name and its second name, Retry")
            << name << QStringList{name, second} << true << third;
        QTest::newRow("folders at the package's name and its second name's partial file, Retry")
            << name << QStringList{name, second + QStringLiteral(".part")} << true << second;
        // "<stem>~2.zip" would have 256 bytes: the stem is cut, with a tag of its MD5.
        const QString longSecond = QString(240, QLatin1Char('a')) + QLatin1Char('~')
                                   + md5Of(QString(250, QLatin1Char('a')).toUtf8()).left(8) + QStringLiteral("~2.zip");
        QTest::newRow("folder at a 254-character package's name, Retry")
            << longName << QStringList{longName} << true << longSecond;
    }

    void workingNames()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, folders);
        QFETCH(bool, interrupted);
        QFETCH(QString, packageName);
        download::setTransferTimeoutsForTesting(0, 1000);
        const QByteArray package = patternBytes(3 * 1024 * 1024 + 17);
        server->setPackage(package, "/pkg/" + QUrl::toPercentEncoding(name));
        server->setReleaseAnswer(PackageServer::releaseJson(server->packageUrl(), md5Of(package), package.size()));
        const QString packagePath = downloads->path(packageName);
        QStringList expectedEntries = folders;
        expectedEntries << packageName;
        for (const QString &folder : qAsConst(folders)) {
            QVERIFY(QDir().mkpath(downloads->path(folder)));
            QVERIFY(writeFile(downloads->path(folder) + QStringLiteral("/keep.txt"), "the user's"));
        }
        if (interrupted)
            server->addFault(Fault::CloseMidPart, 2, 1);

        const int logBefore = fileLogText().size();
        auto helper = std::make_unique<HttpHelper>();
        Run run = runDownload(*helper);
        QCOMPARE(run.paths, QStringList{packagePath});
        if (interrupted) {
            QCOMPARE(run.fails, QList<int>{0});
            server->requests.clear();
            run = runDownload(*helper);
            // The cut part resumes at its cut: the first attempt's record was found and used.
            const qint64 cut = partStart(2, package.size()) + partLength(2, package.size()) / 2;
            QVERIFY2(server->ranges().contains(rangeHeader(cut, partEnd(2, package.size()))),
                     server->ranges().join(' ').constData());
        }
        QCOMPARE(run.fails, QList<int>{});
        QCOMPARE(run.finished.size(), 1);
        QCOMPARE(run.packages.first().path, packagePath);
        QCOMPARE(readFile(packagePath), package);
        if (packageName != name)
            QVERIFY(fileLogText().mid(logBefore).contains(QStringLiteral("a folder has the package's name")));
        // The user's folders as they were; nothing else of the download left beside the package.
        const auto checkEntries = [&] {
            for (const QString &folder : qAsConst(folders))
                QCOMPARE(readFile(downloads->path(folder) + QStringLiteral("/keep.txt")), QByteArray("the user's"));
            QStringList entries = QDir(downloads->folder.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
            entries.sort();
            expectedEntries.sort();
            QCOMPARE(entries, expectedEntries);
        };
        checkEntries();
        if (QTest::currentTestFailed())
            return;

        // A later run, as after a restart: the package is found where the first one named it.
        helper = std::make_unique<HttpHelper>();
        server->requests.clear();
        run = runDownload(*helper);
        QCOMPARE(run.fails, QList<int>{});
        QCOMPARE(run.finished.size(), 1);
        QCOMPARE(run.packages.first().path, packagePath);
        QCOMPARE(server->rangeRequestCount(), 0);
        checkEntries();
    }

    void retryAfterPartFailureUsesNewDownloaders()
    {
        offerPackage(patternBytes(100000));
        server->setFault(Fault::Status503, 2);
        HttpHelper helper;
        QList<QPointer<DownloadHelper>> first;
        for (DownloadHelper *d : helper.findChildren<DownloadHelper *>())
            first << d;
        QCOMPARE(first.size(), 6);
        QCOMPARE(runDownload(helper).fails, QList<int>{0});
        for (const QPointer<DownloadHelper> &d : first)
            QVERIFY(d.isNull());

        server->setFault(Fault::None);
        server->requests.clear();
        const Run retry = runDownload(helper);
        QCOMPARE(retry.finished.size(), 1);
        // The failed part at least; parts that had ended are not requested again.
        QVERIFY(server->rangeRequestCount() >= 1 && server->rangeRequestCount() <= 6);
    }

    // A failed attempt keeps what its parts wrote; the next one (a Retry in the same process, or a
    // new coordinator as after a restart) requests only what each part still lacks. Whatever
    // does not fit the record (another release, another size, a record that cannot be read, a
    // partial file of another size) starts every part from its start, and a record that claims
    // more than was written ends in the MD5 check, after which everything is downloaded again.
    void resume_data()
    {
        QTest::addColumn<Fault>("firstFault");  // on the first request of faultPart
        QTest::addColumn<int>("faultPart");
        QTest::addColumn<QString>("between");   // what changes between the attempts
        QTest::addColumn<Fault>("secondFault");  // on the second request of faultPart
        QTest::addColumn<bool>("sameCoordinator");
        QTest::addColumn<QString>("expect");    // "remainders", "everything" or "mismatch, then everything"
        const Fault none = Fault::None;
        QTest::newRow("closed mid-part, Retry") << Fault::CloseMidPart << 2 << "nothing" << none << true << "remainders";
        QTest::newRow("closed mid-part, restarted") << Fault::CloseMidPart << 2 << "nothing" << none << false << "remainders";
        QTest::newRow("503, Retry") << Fault::Status503 << 4 << "nothing" << none << true << "remainders";
        QTest::newRow("stalled part, Retry") << Fault::Stall << 0 << "nothing" << none << true << "remainders";
        QTest::newRow("part 20 bytes short, restarted") << Fault::FewerBytes << 3 << "nothing" << none << false << "remainders";
        QTest::newRow("resumed range answered with 200") << Fault::CloseMidPart << 2 << "nothing" << Fault::IgnoreRange
                                                         << true << "remainders";
        // The bytes the record counts for the cut first part (which the check reads at once) were
        // damaged on disk; the server answers the resumed range with the whole package, so the part
        // writes them again: the check must judge the bytes as they end up, not the damaged ones it
        // may have read while the part began.
        QTest::newRow("resumed bytes damaged, answered with 200") << Fault::CloseMidPart << 0 << "resumed bytes damaged"
                                                                  << Fault::IgnoreRange << true << "remainders";
        QTest::newRow("another release") << Fault::CloseMidPart << 2 << "another release" << none << true << "everything";
        QTest::newRow("another size") << Fault::CloseMidPart << 2 << "another size" << none << false << "everything";
        QTest::newRow("record unreadable") << Fault::CloseMidPart << 2 << "record unreadable" << none << false << "everything";
        QTest::newRow("record removed") << Fault::CloseMidPart << 2 << "record removed" << none << false << "everything";
        QTest::newRow("partial file shortened") << Fault::CloseMidPart << 2 << "partial file shortened" << none << false
                                                << "everything";
        QTest::newRow("record claims more than was written") << Fault::CloseMidPart << 2 << "record lies" << none << false
                                                             << "mismatch, then everything";
        // A server that cannot answer a range starting inside a part: the record stays, and the
        // part it refused is fetched again from its first byte in the same attempt (else every
        // Retry would ask the same question and fail the same way).
        QTest::newRow("resumed range answered with 416, Retry") << Fault::CloseMidPart << 2 << "nothing"
                                                                << Fault::Status416WhenResumed << true
                                                                << "remainders, the refused part whole";
        QTest::newRow("resumed range answered with 416, restarted") << Fault::Stall << 4 << "nothing"
                                                                    << Fault::Status416WhenResumed << false
                                                                    << "remainders, the refused part whole";
        // ... or answers it with a 206 from the part's first byte, which the Content-Range says:
        // as with a 200, the part is written again from that answer alone, which also mends resumed
        // bytes that were damaged on disk.
        QTest::newRow("resumed range answered from the part's start") << Fault::CloseMidPart << 2 << "nothing"
                                                                      << Fault::PartStartWhenResumed << true << "remainders";
        QTest::newRow("resumed bytes damaged, answered from the part's start")
            << Fault::CloseMidPart << 2 << "resumed bytes damaged" << Fault::PartStartWhenResumed << true << "remainders";
        QTest::newRow("resumed first part answered from its start") << Fault::CloseMidPart << 0 << "nothing"
                                                                    << Fault::PartStartWhenResumed << false << "remainders";
        // ... or with a 206 that starts at another byte than the one asked for and does not hold the
        // whole part from its first byte: as many bytes as asked, from the part's first byte, from
        // the package's, or from 4096 bytes later; or a Content-Range that claims the part's first
        // byte for a body of the asked bytes only. Nothing of such an answer is written: the part is
        // requested whole in the same attempt (else every Retry would meet the same answer).
        const QString refusedWhole = QStringLiteral("remainders, the refused part whole");
        QTest::newRow("resumed range answered from the part's start, as many bytes as asked, Retry")
            << Fault::CloseMidPart << 2 << "nothing" << Fault::MovedToPartStartWhenResumed << true << refusedWhole;
        QTest::newRow("resumed range answered from the part's start, as many bytes as asked, restarted")
            << Fault::CloseMidPart << 3 << "nothing" << Fault::MovedToPartStartWhenResumed << false << refusedWhole;
        QTest::newRow("resumed range answered from byte 0, Retry")
            << Fault::CloseMidPart << 3 << "nothing" << Fault::MovedToPackageStartWhenResumed << true << refusedWhole;
        QTest::newRow("resumed range answered from byte 0, restarted")
            << Fault::CloseMidPart << 2 << "nothing" << Fault::MovedToPackageStartWhenResumed << false << refusedWhole;
        QTest::newRow("resumed range answered 4096 bytes later, Retry")
            << Fault::CloseMidPart << 2 << "nothing" << Fault::Moved4096LaterWhenResumed << true << refusedWhole;
        QTest::newRow("resumed last part answered 4096 bytes later, restarted")
            << Fault::CloseMidPart << 5 << "nothing" << Fault::Moved4096LaterWhenResumed << false << refusedWhole;
        QTest::newRow("resumed range labelled from the part's start, Retry")
            << Fault::CloseMidPart << 2 << "nothing" << Fault::PartStartLabelWhenResumed << true << refusedWhole;
        // The same server answers every resumed range of the part that way, and the whole part's
        // request in that attempt fails (503): the record no longer claims the resumed bytes, so the
        // next attempt asks for the whole part and is not met by the same answer again.
        const QString nextAttempt = QStringLiteral("the refused part whole on the next attempt");
        QTest::newRow("resumed range answered from the part's start, whole part refused, Retry")
            << Fault::CloseMidPart << 2 << "nothing" << Fault::MovedToPartStartWhenResumed << true << nextAttempt;
        QTest::newRow("resumed range answered from byte 0, whole part refused, restarted")
            << Fault::CloseMidPart << 3 << "nothing" << Fault::MovedToPackageStartWhenResumed << false << nextAttempt;
        QTest::newRow("resumed range answered 4096 bytes later, whole part refused, Retry")
            << Fault::CloseMidPart << 2 << "nothing" << Fault::Moved4096LaterWhenResumed << true << nextAttempt;
        QTest::newRow("resumed range answered 4096 bytes later, whole part refused, restarted")
            << Fault::CloseMidPart << 4 << "nothing" << Fault::Moved4096LaterWhenResumed << false << nextAttempt;
    }

    void resume()
    {
        QFETCH(Fault, firstFault);
        QFETCH(int, faultPart);
        QFETCH(QString, between);
        QFETCH(Fault, secondFault);
        QFETCH(bool, sameCoordinator);
        QFETCH(QString, expect);
        download::setTransferTimeoutsForTesting(0, 1000);
        QByteArray package = patternBytes(3 * 1024 * 1024 + 17);
        const qint64 size = package.size();
        offerPackage(package);
        server->addFault(firstFault, faultPart, 1);
        if (secondFault != Fault::None)
            server->addFault(secondFault, faultPart, 2);
        const bool refusedOnNextAttempt = expect == QLatin1String("the refused part whole on the next attempt");
        if (refusedOnNextAttempt) {
            server->addFault(Fault::Status503, faultPart, 3);  // the whole part, asked after the odd answer
            server->addFault(secondFault, faultPart, 0);       // every later resumed range of the part
        }
        const QString packagePath = downloads->path(kPackageName);
        const QString partPath = downloads->path(kPartName);
        const QString recordPath = downloads->path(kRecordName);

        auto helper = std::make_unique<HttpHelper>();
        QCOMPARE(runDownload(*helper).fails, QList<int>{0});
        if (!sameCoordinator) {
            helper.reset();  // as a process that ends and a new one that starts
            helper = std::make_unique<HttpHelper>();
        }

        // What the failed attempt left: a partial file of the package's size and a record of this
        // release that counts only bytes of the package, the cut part exactly up to its cut.
        QCOMPARE(QFileInfo(partPath).size(), size);
        Record record = readRecord(recordPath);
        QVERIFY(record.valid);
        QCOMPARE(record.url, server->packageUrl());
        QCOMPARE(record.size, size);
        QCOMPARE(record.md5, md5Of(package));
        const QByteArray partial = readFile(partPath);
        qint64 recorded = 0;
        for (int i = 0; i < 6; ++i) {
            const int start = int(partStart(i, size));
            QCOMPARE(partial.mid(start, int(record.done.at(i))), package.mid(start, int(record.done.at(i))));
            recorded += record.done.at(i);
        }
        if (firstFault == Fault::CloseMidPart || firstFault == Fault::Stall)
            QCOMPARE(record.done.at(faultPart), partLength(faultPart, size) / 2);
        if (firstFault == Fault::FewerBytes)
            QCOMPARE(record.done.at(faultPart), partLength(faultPart, size) - 20);

        QByteArray expected = package;
        if (between == QLatin1String("another release") || between == QLatin1String("another size")) {
            expected = patternBytes(int(between == QLatin1String("another size") ? size + 1000 : size), 11);
            offerPackage(expected);
        } else if (between == QLatin1String("record unreadable")) {
            QVERIFY(writeFile(recordPath, "{\"format\":1,\"url\":"));
        } else if (between == QLatin1String("record removed")) {
            QVERIFY(QFile::remove(recordPath));
        } else if (between == QLatin1String("partial file shortened")) {
            QVERIFY(QFile::resize(partPath, size / 2));
        } else if (between == QLatin1String("resumed bytes damaged")) {
            QFile partial(partPath);
            QVERIFY(partial.open(QIODevice::ReadWrite) && partial.seek(partStart(faultPart, size)));
            QVERIFY(partial.write(QByteArray(int(record.done.at(faultPart)), 'x')) == record.done.at(faultPart));
        } else if (between == QLatin1String("record lies")) {
            record.done[faultPart] = partLength(faultPart, size);  // the cut part's second half never came
            QVERIFY(writeRecord(recordPath, record));
        }

        server->requests.clear();
        const int logBefore = fileLogText().size();
        Run run = runDownload(*helper);
        if (refusedOnNextAttempt) {
            // The odd answer was not written and its part was asked for whole, which failed: the
            // record counts none of the part, and only package bytes for the others.
            QCOMPARE(run.fails, QList<int>{0});
            QVERIFY(fileLogText().mid(logBefore).contains(QStringLiteral("writing the part again from byte")));
            QVERIFY(server->ranges().contains(rangeHeader(partStart(faultPart, size), partEnd(faultPart, size))));
            record = readRecord(recordPath);
            QVERIFY(record.valid);
            QCOMPARE(record.done.at(faultPart), qint64(0));
            const QByteArray written = readFile(partPath);
            recorded = 0;
            for (int i = 0; i < 6; ++i) {
                const int start = int(partStart(i, size));
                QCOMPARE(written.mid(start, int(record.done.at(i))), package.mid(start, int(record.done.at(i))));
                recorded += record.done.at(i);
            }
            if (!sameCoordinator) {
                helper.reset();
                helper = std::make_unique<HttpHelper>();
            }
            server->requests.clear();
            run = runDownload(*helper);
            expect = QStringLiteral("remainders");  // of this record: the whole part, nothing resumed in it
        }
        if (expect.startsWith(QLatin1String("remainders"))) {
            QList<QByteArray> remainders;
            for (int i = 0; i < 6; ++i) {
                if (record.done.at(i) < partLength(i, size))
                    remainders << rangeHeader(partStart(i, size) + record.done.at(i), partEnd(i, size));
            }
            if (expect == QLatin1String("remainders, the refused part whole"))
                remainders << rangeHeader(partStart(faultPart, size), partEnd(faultPart, size));
            QCOMPARE(run.fails, QList<int>{});
            QCOMPARE(run.finished.size(), 1);
            QCOMPARE(sorted(rangeHeaders()), sorted(remainders));
            if (recorded > 0)  // the bar starts where the last attempt stopped
                QCOMPARE(run.percents.first(), int(recorded * 100 / size));
            QCOMPARE(run.percents.last(), 100);  // every byte counted once, resumed or not
            if (secondFault != Fault::None)  // a part written again from its first byte
                QVERIFY(fileLogText().mid(logBefore).contains(QStringLiteral("writing the part again from byte")));
        } else {
            if (expect == QLatin1String("mismatch, then everything")) {
                // Nothing of the bad file is used or kept.
                QCOMPARE(run.fails, QList<int>{0});
                QVERIFY(fileLogText().mid(logBefore).contains(QStringLiteral("md5 mismatch")));
                QVERIFY(!nameExists(packagePath));
                QVERIFY(!nameExists(partPath));
                QVERIFY(!nameExists(recordPath));
                server->requests.clear();
                run = runDownload(*helper);
            }
            QCOMPARE(sorted(rangeHeaders()), wholeParts(expected.size()));
            QCOMPARE(run.finished.size(), 1);
        }
        QCOMPARE(readFile(packagePath), expected);
        QCOMPARE(md5::ofFile(packagePath), md5Of(expected));
        QVERIFY(!nameExists(partPath));
        QVERIFY(!nameExists(recordPath));
    }

    void retryAfterQueryFailureReusesDownloaders()
    {
        server->setReleaseAnswer("{\"code\":500}");
        HttpHelper helper;
        QList<QPointer<DownloadHelper>> first;
        QList<QSignalSpy *> finishedSpies;
        for (DownloadHelper *d : helper.findChildren<DownloadHelper *>()) {
            first << d;
            finishedSpies << new QSignalSpy(d, &DownloadHelper::DownloadFinished);
        }
        QCOMPARE(runDownload(helper).fails, QList<int>{500});
        for (const QPointer<DownloadHelper> &d : first)
            QVERIFY(!d.isNull());

        offerPackage(patternBytes(100000));
        QCOMPARE(runDownload(helper).finished.size(), 1);
        for (QSignalSpy *spy : finishedSpies)
            QCOMPARE(spy->count(), 1);  // each of the six from construction ran one part
        qDeleteAll(finishedSpies);
    }

    void tinySizeFailsOnce_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::newRow("0") << qint64(0);
        QTest::newRow("5") << qint64(5);
        QTest::newRow("negative") << qint64(-12);
    }

    void tinySizeFailsOnce()
    {
        QFETCH(qint64, size);
        server->setPackage("abcde");
        server->setReleaseAnswer(PackageServer::releaseJson(server->packageUrl(), md5Of("abcde"), size));
        HttpHelper helper;
        const Run run = runDownload(helper);
        QCOMPARE(run.fails, QList<int>{0});
        QVERIFY(run.finished.isEmpty());
        QCOMPARE(server->rangeRequestCount(), 0);
    }

    // The package file cannot be created (folders of the user's at every name it could take: its
    // own and "<stem>~2.<ext>" to "<stem>~9.<ext>"): the run fails at once instead of downloading
    // into nothing.
    void unwritablePackageFile()
    {
        offerPackage(patternBytes(6000));
        for (const QString &name : everyPackageName())
            QVERIFY(QDir().mkpath(downloads->path(name)));
        HttpHelper helper;
        const Run run = runDownload(helper);
        QCOMPARE(run.fails, QList<int>{0});
        QCOMPARE(run.failures.first().reason, failure::Reason::PackageFileUnusable);
        QVERIFY(run.finished.isEmpty());
        QCOMPARE(server->rangeRequestCount(), 0);
        for (const QString &name : everyPackageName())
            QVERIFY(QFileInfo(downloads->path(name)).isDir());
    }

    // A disk that fills up during the download (a 1 MiB tmpfs as the Downloads folder, a 4 MiB
    // package): the part whose write is refused fails the run at once, and the log names the
    // file and the system's reason, instead of a digest mismatch after the whole download.
    void fullDiskFailsThePart()
    {
        const QString mountPoint = downloads->folder.path();
        if (QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                       QStringLiteral("size=1m"), QStringLiteral("tmpfs"), mountPoint})
            != 0)
            QSKIP("mounting a small tmpfs needs root (CI runs as root)");
        const auto unmount = qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), {mountPoint}); });

        offerPackage(patternBytes(4 * 1024 * 1024));
        const int logBefore = fileLogText().size();
        HttpHelper helper;
        const Run run = runDownload(helper);
        QCOMPARE(run.fails, QList<int>{0});
        QVERIFY(run.finished.isEmpty());
        const QString log = fileLogText().mid(logBefore);
        QVERIFY2(log.contains(QStringLiteral("cannot write ") + downloads->path(kPackageName)), qPrintable(log.right(2000)));
        QVERIFY2(log.contains(QStringLiteral("No space left on device")), qPrintable(log.section(QStringLiteral("cannot write"), 1).left(300)));
        QVERIFY(!log.contains(QStringLiteral("md5 mismatch")));
    }

    // An answer that trickles in one byte at a time never goes silent long enough for the
    // transfer timeout: the query's deadline from the request ends it as a timeout does.
    void trickledReleaseAnswerHasADeadline()
    {
        download::setTransferTimeoutsForTesting(500, 0);
        offerPackage(patternBytes(6000));
        server->setReleaseTrickle(true);
        HttpHelper helper;
        const Run run = runDownload(helper);
        QCOMPARE(run.fails, QList<int>{-1});
        QVERIFY(run.finished.isEmpty());
        QCOMPARE(server->rangeRequestCount(), 0);
    }

    // A release answer far beyond any real one (50 MB) is refused once it passes the cap.
    void oversizedReleaseAnswerIsRefused()
    {
        server->setReleaseAnswer(QByteArray(50 * 1024 * 1024, ' ') + "{}");
        const int logBefore = fileLogText().size();
        HttpHelper helper;
        const Run run = runDownload(helper);
        QCOMPARE(run.fails, QList<int>{-1});
        QVERIFY(fileLogText().mid(logBefore).contains(QStringLiteral("answer larger than 1048576 bytes, refused")));
    }

    // A part that trickles in tiny pieces: its progress is logged once a second at most, not per
    // piece (the part's 300 bytes arrive one by one over about three seconds).
    void tricklingPartKeepsTheLogSmall()
    {
        const QByteArray package = patternBytes(1800);
        offerPackage(package);
        server->setFault(Fault::Trickle, 2);
        const int logBefore = fileLogText().size();
        HttpHelper helper;
        const Run run = runDownload(helper);
        QCOMPARE(run.finished.size(), 1);
        QCOMPARE(readFile(downloads->path(kPackageName)), package);
        const QString log = fileLogText().mid(logBefore);
        QVERIFY2(log.count(QStringLiteral("part: 3 download bytes")) <= 6, qPrintable(QString::number(log.count(QStringLiteral("part: 3 download bytes")))));
    }

    // A part answered with an error page that does not end: aborted at its headers, not read to
    // its end (the server stops after 64 MiB, which the old reading reached).
    void endlessErrorPageIsNotRead()
    {
        offerPackage(patternBytes(600000));
        server->setFault(Fault::Status404Endless, 2);
        const int logBefore = fileLogText().size();
        HttpHelper helper;
        const Run run = runDownload(helper);
        QCOMPARE(run.fails, QList<int>{0});
        QVERIFY(run.finished.isEmpty());
        QVERIFY2(server->errorPageBytes < 16 * 1024 * 1024, QByteArray::number(server->errorPageBytes).constData());
        QVERIFY(fileLogText().mid(logBefore).contains(QStringLiteral("http status 404, aborted at its headers")));
    }

    void unresolvableHost()
    {
        server->setReleaseAnswer(PackageServer::releaseJson(
            QStringLiteral("http://pkg.mirova-test.invalid/pkg/MirovaRender-2.6.2.0100.zip"), md5Of("x"), 4000));
        HttpHelper helper;
        const Run run = runDownload(helper);
        QCOMPARE(run.fails, QList<int>{0});
        QVERIFY(run.finished.isEmpty());
        QVERIFY(run.percents.isEmpty());
    }

    // URLs that must not reach the disk: wrong scheme, or no plain file name in the Downloads folder.
    void refusedUrls_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("ftp") << "ftp://127.0.0.1/pkg/MirovaRender-2.6.2.0100.zip";
        QTest::newRow("file") << "file:///etc/passwd";
        QTest::newRow("no name") << "http://127.0.0.1:1/pkg/";
        QTest::newRow("dot dot") << "http://127.0.0.1:1/pkg/..";
        QTest::newRow("encoded dot dot") << "http://127.0.0.1:1/pkg/%2e%2e";
        QTest::newRow("drive colon") << "http://127.0.0.1:1/pkg/C:evil.zip";
        // The unpack folder (the name before its last dot) would be Downloads itself or its parent.
        QTest::newRow("dots only, unpack into Downloads") << "http://127.0.0.1:1/pkg/..7z";
        QTest::newRow("no name before the extension") << "http://127.0.0.1:1/pkg/.7z";
        QTest::newRow("three dots") << "http://127.0.0.1:1/pkg/...zip";
        // Names Windows keeps for devices, any case, any extension; names Windows would rename.
        QTest::newRow("device") << "http://127.0.0.1:1/pkg/CON";
        QTest::newRow("device with extension") << "http://127.0.0.1:1/pkg/nul.exe";
        QTest::newRow("serial port") << "http://127.0.0.1:1/pkg/Com1.7z";
        QTest::newRow("printer port") << "http://127.0.0.1:1/pkg/LPT1.7z";
        QTest::newRow("trailing dot") << "http://127.0.0.1:1/pkg/MirovaRender.zip.";
        QTest::newRow("trailing blank") << "http://127.0.0.1:1/pkg/MirovaRender.zip%20";
        // Encoded control characters would name a file after a forged log line or reorder its name.
        QTest::newRow("encoded line break") << "http://127.0.0.1:1/pkg/a%0A***%20SIGSEGV.zip";
        QTest::newRow("encoded C1 control") << "http://127.0.0.1:1/pkg/a%C2%85b.zip";
        QTest::newRow("encoded right-to-left override") << "http://127.0.0.1:1/pkg/MirovaRender%E2%80%AEpiz.exe";
        // No file system takes a name of more than 255 bytes: refused before a byte is fetched.
        QTest::newRow("name of 256 bytes") << "http://127.0.0.1:1/pkg/" + QString(252, QLatin1Char('a')) + ".zip";
        QTest::newRow("name of 256 bytes in two-byte characters")
            << "http://127.0.0.1:1/pkg/" + QString::fromLatin1(QByteArray("%C3%BC").repeated(126)) + ".zip";
    }

    void refusedUrls()
    {
        QFETCH(QString, url);
        server->setReleaseAnswer(PackageServer::releaseJson(url, md5Of("x"), 4000));
        HttpHelper helper;
        const Run run = runDownload(helper);
        QCOMPARE(run.fails, QList<int>{0});
        QCOMPARE(run.failures.first().reason, failure::Reason::UnusableRelease);
        QVERIFY(run.paths.isEmpty());
        QCOMPARE(QDir(downloads->folder.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    }

    void localInstallerPath_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "https://h.invalid/a/b/MirovaRender-2.6.2.zip" << "MirovaRender-2.6.2.zip";
        QTest::newRow("query dropped") << "https://h.invalid/a/pkg.zip?sig=1/2" << "pkg.zip";
        QTest::newRow("backslash") << "https://h.invalid/a/..%5Cpkg.zip" << "pkg.zip";
        QTest::newRow("dot") << "https://h.invalid/a/." << "";
        QTest::newRow("empty") << "https://h.invalid/" << "";
    }

    void localInstallerPath()
    {
        QFETCH(QString, url);
        QFETCH(QString, name);
        HttpHelper helper;
        QCOMPARE(helper.LocalInstallerPath(url), name.isEmpty() ? QString() : downloads->path(name));
    }

    // Which hosts bypass the system proxy.
    void loopbackHosts_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("loopback");
        QTest::newRow("localhost") << "localhost" << true;
        QTest::newRow("LOCALHOST.") << "LOCALHOST." << true;
        QTest::newRow("under localhost") << "pkg.localhost" << true;
        QTest::newRow("127.0.0.1") << "127.0.0.1" << true;
        QTest::newRow("127.0.0.2") << "127.0.0.2" << true;
        QTest::newRow("::1") << "::1" << true;
        QTest::newRow("[::1]") << "[::1]" << true;
        QTest::newRow("name") << "pkg.mirova-test.invalid" << false;
        QTest::newRow("name containing localhost") << "localhost.example.invalid" << false;
        QTest::newRow("other address") << "10.1.2.3" << false;
    }

    void loopbackHosts()
    {
        QFETCH(QString, host);
        QTEST(download::isLoopbackHost(host), "loopback");
    }

    // Whether anyone on a network could have chosen a package's bytes: the elevated copy lets
    // 7-Zip read them before their check only when not.
    void packageTransports_data()
    {
        using packagenaming::PackageTransport;
        QTest::addColumn<QString>("url");
        QTest::addColumn<PackageTransport>("transport");
        QTest::newRow("https") << "https://cdn.mirova-test.invalid/p.exe" << PackageTransport::Https;
        QTest::newRow("HTTPS to loopback") << "HTTPS://127.0.0.1:8443/p.exe" << PackageTransport::Https;
        QTest::newRow("http 127.0.0.1") << "http://127.0.0.1:8080/p.exe" << PackageTransport::Loopback;
        QTest::newRow("http 127.200.0.9") << "http://127.200.0.9/p.exe" << PackageTransport::Loopback;
        QTest::newRow("http localhost") << "http://LocalHost:8080/p.exe" << PackageTransport::Loopback;
        QTest::newRow("http [::1]") << "http://[::1]:8080/p.exe" << PackageTransport::Loopback;
        QTest::newRow("http other host") << "http://cdn.mirova-test.invalid/p.exe" << PackageTransport::PlainNetwork;
        QTest::newRow("http other address") << "http://10.0.0.1/p.exe" << PackageTransport::PlainNetwork;
        QTest::newRow("http 128.0.0.1") << "http://128.0.0.1/p.exe" << PackageTransport::PlainNetwork;
        QTest::newRow("http name under localhost") << "http://pkg.localhost/p.exe" << PackageTransport::PlainNetwork;
        QTest::newRow("http localhost.example") << "http://localhost.example.invalid/p.exe"
                                                << PackageTransport::PlainNetwork;
        QTest::newRow("http user named localhost") << "http://localhost@cdn.mirova-test.invalid/p.exe"
                                                   << PackageTransport::PlainNetwork;
    }

    void packageTransports()
    {
        QFETCH(QString, url);
        QTEST(packagenaming::packageTransport(url), "transport");
    }

    void fileMd5_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("md5");
        QTest::newRow("empty") << QByteArray("") << "d41d8cd98f00b204e9800998ecf8427e";
        QTest::newRow("abc") << QByteArray("abc") << "900150983cd24fb0d6963f7d28e17f72";
        const QByteArray big = patternBytes(3 * 1024 * 1024 + 5);
        QTest::newRow("several blocks") << big << md5Of(big);
    }

    void fileMd5()
    {
        QFETCH(QByteArray, content);
        const QString path = downloads->path(QStringLiteral("f.bin"));
        QVERIFY(writeFile(path, content));
        QTEST(md5::ofFile(path), "md5");
        QCOMPARE(md5::ofFile(downloads->path(QStringLiteral("missing.bin"))), QString());
    }

    // ---- one attempt, one outcome --------------------------------------------------------------

    // Every way an attempt ends: exactly one outcome, never inside DownloadLatestInstaller (the
    // call only starts the attempt), with the reason and the analytics code each failure has.
    void oneOutcomePerAttempt_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<failure::Reason>("reason");
        QTest::addColumn<int>("code");
        using Reason = failure::Reason;
        QTest::newRow("service code") << "service code" << Reason::ReleaseRefused << 401;
        QTest::newRow("no release") << "no release" << Reason::NoRelease << -1;
        QTest::newRow("URL not http") << "ftp URL" << Reason::UnusableRelease << 0;
        QTest::newRow("folders at every name of the package") << "folders at the names" << Reason::PackageFileUnusable << 0;
        QTest::newRow("503 for a part") << "503 part" << Reason::TransferFailed << 0;
        QTest::newRow("every part ends short") << "short parts" << Reason::TransferIncomplete << 0;
        QTest::newRow("MD5 mismatch") << "mismatch" << Reason::ChecksumMismatch << 0;
        // A folder of the user's appears at the package's name while the check runs: the checked
        // file cannot take that name.
        QTest::newRow("name taken during the check") << "folder during the check" << Reason::PackageNotNamed << 0;
        QTest::newRow("downloaded") << "downloaded" << Reason::None << 0;
        QTest::newRow("already in Downloads") << "in Downloads" << Reason::None << 0;
    }

    void oneOutcomePerAttempt()
    {
        QFETCH(QString, setup);
        QFETCH(failure::Reason, reason);
        QFETCH(int, code);
        const QByteArray package = patternBytes(300000);
        offerPackage(package);
        const QString packagePath = downloads->path(kPackageName);
        if (setup == QLatin1String("service code"))
            server->setReleaseAnswer("{\"code\":401,\"msg\":\"no\"}");
        else if (setup == QLatin1String("no release"))
            server->setReleaseAnswer("{\"code\":0,\"data\":{}}");
        else if (setup == QLatin1String("ftp URL"))
            server->setReleaseAnswer(PackageServer::releaseJson(QStringLiteral("ftp://127.0.0.1/pkg/") + kPackageName,
                                                                md5Of(package), package.size()));
        else if (setup == QLatin1String("folders at the names")) {
            for (const QString &name : everyPackageName())
                QVERIFY(QDir().mkpath(downloads->path(name)));
        }
        else if (setup == QLatin1String("503 part"))
            server->setFault(Fault::Status503, 4);
        else if (setup == QLatin1String("short parts"))
            server->setFault(Fault::FewerBytes);
        else if (setup == QLatin1String("mismatch"))
            offerPackage(package, md5Of("another package"));
        else if (setup == QLatin1String("in Downloads"))
            QVERIFY(writeFile(packagePath, package));
        HttpHelper helper;
        if (setup == QLatin1String("folder during the check")) {
            connect(&helper, &HttpHelper::PartFileComplete, this,
                    [&packagePath] { QVERIFY(QDir().mkpath(packagePath + QStringLiteral("/the user's"))); });
        }

        const Run run = runDownload(helper, 500);
        QCOMPARE(run.signalsInsideCall, 0);
        QCOMPARE(run.outcomes(), 1);
        if (reason == failure::Reason::None) {
            QCOMPARE(run.packages.size(), 1);
            QCOMPARE(run.packages.first().path, packagePath);
            QCOMPARE(run.packages.first().md5, md5Of(package));
            QCOMPARE(readFile(packagePath), package);
            return;
        }
        QCOMPARE(run.failures.size(), 1);
        QCOMPARE(run.failures.first().reason, reason);
        QCOMPARE(run.failures.first().code, code);
        QCOMPARE(run.failures.first().code, reason == failure::Reason::ReleaseRefused ? 401 : failure::analyticsCode(reason));
        QVERIFY(!QFileInfo(packagePath).isFile());  // nothing got the package's name
    }

    // A reader of the partial file (the unpack beside the check) may hold it when the check has
    // matched: the file keeps its working name, and the attempt neither ends nor lets a new one
    // start, until the reader lets go. On a mismatch there is no hold: the file goes at once.
    void heldPartFile_data()
    {
        QTest::addColumn<bool>("matches");
        QTest::addColumn<bool>("letGoInsideHandler");
        QTest::newRow("held, let go from the event loop") << true << false;
        QTest::newRow("held and let go inside the handler") << true << true;
        QTest::newRow("held on a mismatch") << false << false;
    }

    void heldPartFile()
    {
        QFETCH(bool, matches);
        QFETCH(bool, letGoInsideHandler);
        const QByteArray package = patternBytes(300000);
        offerPackage(package, matches ? md5Of(package) : md5Of("another package"));
        const QString packagePath = downloads->path(kPackageName);
        const QString partPath = downloads->path(kPartName);
        HttpHelper helper;
        QSignalSpy finished(&helper, &HttpHelper::FileDownloadFinished);
        QSignalSpy failed(&helper, &HttpHelper::DownloadFail);
        bool looked = false;
        bool partWhileHeld = false;
        bool packageWhileHeld = true;
        int outcomesWhileHeld = -1;
        int queriesWhileHeld = -1;
        const auto queries = [this] {
            int count = 0;
            for (const PackageServer::Request &request : server->requests)
                count += request.method == "POST" ? 1 : 0;
            return count;
        };
        connect(&helper, &HttpHelper::PartFileChecked, this, [&](bool) {
            helper.HoldPartFile();
            if (letGoInsideHandler) {
                helper.ReleasePartFile();
                return;
            }
            // After the check has gone on as far as it goes from this announcement.
            QTimer::singleShot(0, this, [&] {
                looked = true;
                partWhileHeld = nameExists(partPath);
                packageWhileHeld = nameExists(packagePath);
                helper.DownloadLatestInstaller();  // the attempt still runs: ignored
                outcomesWhileHeld = finished.count() + failed.count();
                queriesWhileHeld = queries();
                helper.ReleasePartFile();
            });
        });

        const Run run = runDownload(helper);
        QCOMPARE(run.outcomes(), 1);
        if (!matches) {
            QCOMPARE(run.failures.first().reason, failure::Reason::ChecksumMismatch);
            QVERIFY(looked);
            QVERIFY(!partWhileHeld);  // removed right after the announcement, hold or not
            QVERIFY(!nameExists(packagePath));
            return;
        }
        QCOMPARE(run.finished.size(), 1);
        QCOMPARE(readFile(packagePath), package);
        QVERIFY(!nameExists(partPath));
        QVERIFY(!nameExists(downloads->path(kRecordName)));
        if (letGoInsideHandler)
            return;
        QVERIFY(looked);
        QVERIFY(partWhileHeld);
        QVERIFY(!packageWhileHeld);
        QCOMPARE(outcomesWhileHeld, 0);
        QCOMPARE(queriesWhileHeld, 1);
    }

    // With a private folder set, the parts are written there and nothing into Downloads: a
    // download that passes its check is handed on in that folder, a package found in Downloads
    // where it lies (no checked copy), and a file that fails its check is gone. A drop keeps the
    // parts there, and the Retry of the same process requests only what each part lacks.
    void privateFolderDownload_data()
    {
        QTest::addColumn<QString>("setup");  // "downloaded", "in Downloads", "mismatch" or "drop"
        QTest::newRow("downloaded") << "downloaded";
        QTest::newRow("already in Downloads") << "in Downloads";
        QTest::newRow("MD5 mismatch") << "mismatch";
        QTest::newRow("closed mid-part, Retry") << "drop";
    }

    void privateFolderDownload()
    {
        QFETCH(QString, setup);
        download::setTransferTimeoutsForTesting(0, 1000);
        const QByteArray package = patternBytes(3 * 1024 * 1024 + 17);
        const qint64 size = package.size();
        offerPackage(package, setup == QLatin1String("mismatch") ? md5Of("another package") : md5Of(package));
        if (setup == QLatin1String("in Downloads"))
            QVERIFY(writeFile(downloads->path(kPackageName), package));
        if (setup == QLatin1String("drop"))
            server->addFault(Fault::CloseMidPart, 2, 1);
        QTemporaryDir privateFolder;
        const QString privatePackage = privateFolder.filePath(kPackageName);
        HttpHelper helper;
        helper.SetPrivateFolder(privateFolder.path());
        Run run = runDownload(helper);
        QCOMPARE(run.outcomes(), 1);
        const auto downloadsEntries = [this] {
            return QDir(downloads->folder.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden);
        };
        const auto privateEntries = [&privateFolder] {
            return QDir(privateFolder.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden);
        };
        if (setup == QLatin1String("in Downloads")) {
            QCOMPARE(run.packages.first().path, downloads->path(kPackageName));
            QCOMPARE(run.packages.first().verifiedCopy, QString());
            QCOMPARE(server->rangeRequestCount(), 0);
            QCOMPARE(privateEntries(), QStringList());
            return;
        }
        QCOMPARE(downloadsEntries(), QStringList());  // nothing of the download, at no time after it
        if (setup == QLatin1String("mismatch")) {
            QCOMPARE(run.failures.first().reason, failure::Reason::ChecksumMismatch);
            QCOMPARE(privateEntries(), QStringList());
            return;
        }
        if (setup == QLatin1String("drop")) {
            QCOMPARE(run.fails, QList<int>{0});
            const Record record = readRecord(privateFolder.filePath(kRecordName));
            QVERIFY(record.valid);
            QCOMPARE(record.done.at(2), partLength(2, size) / 2);
            QList<QByteArray> remainders;
            for (int i = 0; i < 6; ++i) {
                if (record.done.at(i) < partLength(i, size))
                    remainders << rangeHeader(partStart(i, size) + record.done.at(i), partEnd(i, size));
            }
            QVERIFY(!remainders.isEmpty());
            server->requests.clear();
            run = runDownload(helper);
            QCOMPARE(run.finished.size(), 1);
            QCOMPARE(sorted(rangeHeaders()), sorted(remainders));
            QCOMPARE(downloadsEntries(), QStringList());
        }
        QCOMPARE(run.packages.first().path, privatePackage);
        QCOMPARE(run.packages.first().verifiedCopy, privatePackage);
        QCOMPARE(readFile(privatePackage), package);
        QCOMPARE(privateEntries(), QStringList{kPackageName});  // no partial file, no record left
    }

    // A caller that starts the parts itself with an MD5 that is no MD5 (none of 32 hexadecimal
    // digits) could never see the check pass: the attempt fails before a byte is requested.
    void partsRefuseAnMd5ThatCannotMatch_data()
    {
        QTest::addColumn<QString>("md5");
        QTest::newRow("empty") << QString();
        QTest::newRow("31 digits") << QStringLiteral("0123456789abcdef0123456789abcde");
        QTest::newRow("not hexadecimal") << QStringLiteral("0123456789abcdef0123456789abcdeg");
    }

    void partsRefuseAnMd5ThatCannotMatch()
    {
        QFETCH(QString, md5);
        const QByteArray package = patternBytes(6000);
        offerPackage(package);
        HttpHelper helper;
        QSignalSpy failed(&helper, &HttpHelper::DownloadFail);
        QSignalSpy finished(&helper, &HttpHelper::FileDownloadFinished);
        helper.StartPartDownloads(server->packageUrl(), downloads->path(kPackageName), md5, package.size());
        QCOMPARE(failed.count(), 0);  // never inside the call
        QVERIFY(failed.wait(10000));
        QCOMPARE(failed.first().first().value<failure::Failure>().reason, failure::Reason::UnusableRelease);
        QCOMPARE(finished.count(), 0);
        QCOMPARE(server->rangeRequestCount(), 0);
        QCOMPARE(QDir(downloads->folder.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    }

    // The release client hands on exactly one answer per query, never inside Query: a complete
    // answer as parsed, and an empty one when no complete answer comes within the query's
    // deadline, also from a server that trickles its answer so slowly (a byte every 100 ms) that
    // the transfer timeout, which counts silence only, never fires. A second query abandons the
    // first: still one answer.
    void releaseClientAnswersOnce_data()
    {
        QTest::addColumn<QString>("server");  // "answers", "trickles", "stalls" or "nothing listens"
        QTest::addColumn<int>("queries");
        QTest::addColumn<bool>("release");
        QTest::newRow("complete answer") << "answers" << 1 << true;
        QTest::newRow("answer in two pieces") << "pieces" << 1 << true;
        QTest::newRow("trickling answer") << "trickles" << 1 << false;
        QTest::newRow("no answer") << "stalls" << 1 << false;
        QTest::newRow("nothing listens") << "nothing listens" << 1 << false;
        QTest::newRow("asked twice") << "answers" << 2 << true;
        QTest::newRow("asked twice, trickling answer") << "trickles" << 2 << false;
    }

    void releaseClientAnswersOnce()
    {
        QFETCH(QString, server);
        QFETCH(int, queries);
        QFETCH(bool, release);
        download::setTransferTimeoutsForTesting(500, 0);
        offerPackage(patternBytes(600));
        this->server->setReleaseTrickle(server == QLatin1String("trickles"));
        this->server->setReleaseStall(server == QLatin1String("stalls"));
        this->server->setReleaseInPieces(server == QLatin1String("pieces"));
        ReleaseClient client(server == QLatin1String("nothing listens") ? QStringLiteral("http://127.0.0.1:1/fusion-api")
                                                                        : this->server->releaseBaseUrl());
        QList<releasequery::Answer> answers;
        bool insideQuery = false;
        int answersInsideQuery = 0;
        connect(&client, &ReleaseClient::Answered, this, [&](const releasequery::Answer &answer) {
            answers << answer;
            answersInsideQuery += insideQuery ? 1 : 0;
        });
        for (int i = 0; i < queries; ++i) {
            insideQuery = true;
            client.Query();
            insideQuery = false;
        }
        QVERIFY(QTest::qWaitFor([&answers] { return !answers.isEmpty(); }, 60000));
        QTest::qWait(700);  // a late second answer would show
        QCOMPARE(answers.size(), 1);
        QCOMPARE(answersInsideQuery, 0);
        QCOMPARE(answers.first().code, 0);
        QCOMPARE(answers.first().release.downloadUrl, release ? this->server->packageUrl() : QString());
    }

    // ---- one part on its own -------------------------------------------------------------------

    void partRefusesBadRange_data()
    {
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("end");
        QTest::newRow("end 0") << qint64(0) << qint64(0);
        QTest::newRow("start -1") << qint64(-1) << qint64(100);
    }

    void partRefusesBadRange()
    {
        QFETCH(qint64, start);
        QFETCH(qint64, end);
        offerPackage(patternBytes(600));
        QObject owner;
        DownloadHelper part(1, &owner);
        QSignalSpy errors(&part, &DownloadHelper::ErrorOccured);
        QFile file(downloads->path(QStringLiteral("p.bin")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        part.StartDownload(&file, QUrl(server->packageUrl()), file.fileName(), start, end);
        QCOMPARE(errors.count(), 1);
        QTest::qWait(100);
        QCOMPARE(server->requests.size(), 0);
    }

    // The chunk lengths a part reports add up to what it wrote, at the right offset.
    void partReportsChunkLengths()
    {
        const QByteArray package = patternBytes(2 * 1024 * 1024);
        offerPackage(package);
        QObject owner;
        auto *part = new DownloadHelper(3, &owner);
        QSignalSpy finished(part, &DownloadHelper::DownloadFinished);
        qint64 reported = 0;
        connect(part, &DownloadHelper::DownloadInfo, this, [&reported](float, qint64 bytes) { reported += bytes; });
        QFile file(downloads->path(QStringLiteral("p.bin")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        part->StartDownload(&file, QUrl(server->packageUrl()), file.fileName(), 1000, 1500000);
        QVERIFY(finished.wait(5000));
        QCOMPARE(part->Received(), qint64(1500000 - 1000 + 1));
        QCOMPARE(reported, part->Received());
        file.close();
        QCOMPARE(readFile(file.fileName()).mid(1000), package.mid(1000, 1500000 - 1000 + 1));
    }
};

QTEST_GUILESS_MAIN(DownloadTest)
#include "test_download.moc"
