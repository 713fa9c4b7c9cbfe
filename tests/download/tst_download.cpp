// The download coordinator and its parts against our own fault-injecting HTTP server on loopback.

#include <QCryptographicHash>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

#include "download/downloadhelper.h"
#include "download/httphelper.h"
#include "download/releasequery.h"
#include "download/transferpolicy.h"
#include "downloadtestsupport.h"
#include "packageserver.h"

using namespace downloadtest;
using Fault = PackageServer::Fault;
// Runs whole downloads, the release query and single parts against a loopback server that can be
// told to misbehave, then checks the signals, the file on disk, the requests received and the log.
// For each test and data row, init builds a new server and Downloads folder, and a test that
// downloads prepares the answer, fault and timeouts before it calls runDownload. A run that ends
// at the release query reports the service's code or -1, while one that ends later reports 0. The
// log is shared by the whole process, so tests that search it first note its length and look only
// at what was added.
Q_DECLARE_METATYPE(PackageServer::Fault)

namespace {

QString md5Of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

const QString kPackageName = QStringLiteral("MirovaRender-2.6.2.0100.zip");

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
        // Without an md5 argument the answer carries the true digest. matchingFileIsReused passes
        // its own to get it in upper case.
        server->setReleaseAnswer(PackageServer::releaseJson(
            server->packageUrl(), md5.isEmpty() ? md5Of(package) : md5, package.size()));
    }
    // Returns the ranges in the order the requests were recorded. The parts are separate
    // transfers, so a caller that compares the whole list has to sort it first.
    QList<QByteArray> rangeHeaders() const
    {
        QList<QByteArray> ranges;
        for (const PackageServer::Request &request : server->requests) {
            if (request.headers.contains("range"))
                ranges << request.headers.value("range");
        }
        return ranges;
    }

private slots:
    void initTestCase()
    {
        initFileLog("tst_download");
        // Proxy settings inherited from the shell would send requests for hosts outside loopback
        // elsewhere, and unresolvableHost could then get an answer from the proxy.
        qunsetenv("http_proxy");
        qunsetenv("https_proxy");
        qunsetenv("all_proxy");
    }

    // Qt Test calls this before every test function and every data row, so faults, recorded
    // requests and files do not carry over from one row to the next.
    void init()
    {
        server = new PackageServer;
        QVERIFY(server->start());
        qputenv("MIROVA_RELEASE_URL", server->releaseBaseUrl().toUtf8());
        downloads = new DownloadsFolder;
        // The first value limits the release query, the second the transfer of a part. Tests that
        // need short limits set them again after this point.
        download::setTransferTimeoutsForTesting(0, 0);
    }

    // Runs after a failed test too. The helpers are locals of the test functions, so they are gone
    // before the server and the folder are deleted.
    void cleanup()
    {
        delete downloads;
        delete server;
        download::setTransferTimeoutsForTesting(0, 0);
    }

    // ---- release query -------------------------------------------------------------------------

    void queryRequestIsExact()
    {
        // A refusal ends the run after the query, which leaves exactly one request to examine.
        server->setReleaseAnswer("{\"code\":401,\"msg\":\"unauthorised\"}");
        HttpHelper helper;
        const Run run = runDownload(helper);
        QCOMPARE(run.fails, QList<int>{401});
        QCOMPARE(server->requests.size(), 1);
        const PackageServer::Request &request = server->requests.first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, QByteArray("/fusion-api/setup/getAvailableInstaller"));
        QCOMPARE(request.headers.value("content-type"), QByteArray("application/json"));
        // Compared byte for byte, so even a change in the order of the keys or in spacing fails
        // here.
        QCOMPARE(request.body, QByteArray("{\"clientType\":1,\"majorVersion\":\"2.6\"}"));
    }

    void queryFailures_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("stall");
        QTest::addColumn<int>("expected");
        QTest::newRow("code 401") << QByteArray("{\"code\":401,\"msg\":\"no\"}") << 200 << false << 401;
        // The body is read even when the HTTP status is an error, so the service's own code 7 is
        // reported and not 500 or -1.
        QTest::newRow("code in an HTTP error") << QByteArray("{\"code\":7}") << 500 << false << 7;
        QTest::newRow("not JSON") << QByteArray("<html>gateway</html>") << 200 << false << -1;
        // Code 0 means success to the service, but without a release there is nothing to download,
        // so the run reports -1 and not 0.
        QTest::newRow("no data") << QByteArray("{\"code\":0,\"msg\":\"ok\"}") << 200 << false << -1;
        QTest::newRow("empty URL") << QByteArray("{\"code\":0,\"data\":{\"latestAvailableInstaller\":\"\",\"installerSize\":5}}")
                                   << 200 << false << -1;
        QTest::newRow("no answer in time") << QByteArray() << 200 << true << -1;
    }

    void queryFailures()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, status);
        QFETCH(bool, stall);
        QFETCH(int, expected);
        // Short enough that the row without an answer ends quickly; the other rows are answered
        // long before it.
        download::setTransferTimeoutsForTesting(500, 0);
        server->setReleaseAnswer(answer, status);
        server->setReleaseStall(stall);
        HttpHelper helper;
        const Run run = runDownload(helper);
        QCOMPARE(run.fails, QList<int>{expected});
        QVERIFY(run.finished.isEmpty());
        QVERIFY(run.paths.isEmpty());
        // No part may start on the strength of a failed query.
        QCOMPARE(server->rangeRequestCount(), 0);
    }

    void queryWithoutServer()
    {
        // Replaces the URL set by init; the next init sets it again.
        qputenv("MIROVA_RELEASE_URL", "http://127.0.0.1:1/fusion-api");  // nothing listens there
        HttpHelper helper;
        QCOMPARE(runDownload(helper).fails, QList<int>{-1});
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
        // The size is above 4 GiB (5368709120 is 5 times 2^30), so it would not survive a 32-bit
        // integer. The MD5 keeps the case it was sent in.
        QTest::newRow("release") << QByteArray("{\"code\":0,\"data\":{\"latestAvailableInstaller\":\"https://cdn.example.invalid/MirovaRender-2.6.2.0100.exe\",\"installerMd5\":\"ABCDEF0123\",\"installerSize\":5368709120}}")
                                 << 0 << url << "ABCDEF0123" << qint64(5368709120) << "2.6.2.0100";
        // 12345.6 becomes 12346, where cutting off the fraction would lose a byte. The version is
        // what stands between the last dash and the extension: a-1.zip gives 1.
        QTest::newRow("size rounded up") << QByteArray("{\"data\":{\"latestAvailableInstaller\":\"a-1.zip\",\"installerSize\":12345.6}}")
                                         << 0 << "a-1.zip" << "" << qint64(12346) << "1";
        // A size sent as a string is not converted and reads as 0. The URL x has no dash, and here
        // the version stays empty.
        QTest::newRow("size as text") << QByteArray("{\"data\":{\"latestAvailableInstaller\":\"x\",\"installerSize\":\"12345\"}}")
                                      << 0 << "x" << "" << qint64(0) << "";
        QTest::newRow("code 401") << QByteArray("{\"code\":401,\"msg\":\"m\"}") << 401 << "" << "" << qint64(0) << "";
        // Only a numeric code is taken as a failure. The text 401 reads as 0, and it is the
        // missing URL that tells the caller there is no release.
        QTest::newRow("code as text counts as success") << QByteArray("{\"code\":\"401\"}") << 0 << "" << "" << qint64(0) << "";
        // Unreadable input gives code 0 with empty fields, so code 0 alone does not mean that a
        // release was found.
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
            << QByteArray("{\"code\":0,\"data\":{\"latestAvailableInstaller\":\"https://h.invalid/a/MirovaRender-2.6.2.0100.exe\"}}")
            << "Version 2.6.2.0100";
        // With no dash to cut at, everything before the extension is shown, the host included.
        // parseAnswer leaves the version empty for such a URL, so the two do not agree in this
        // case.
        QTest::newRow("URL without dash")
            << QByteArray("{\"code\":0,\"data\":{\"latestAvailableInstaller\":\"https://h.invalid/setup.exe\"}}")
            << "Version https://h.invalid/setup";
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
        // Twice the timeout set above, so a late or second call of the callback would still be
        // caught in the list.
        QTest::qWait(1600);
        QFETCH(QString, label);
        // An empty list means the callback was never called, which is different from a call with
        // an empty text. Otherwise exactly one call is allowed, even when the answer came in two
        // pieces.
        QCOMPARE(shown, label.isEmpty() ? QStringList() : QStringList{label});
    }

    // ---- download ------------------------------------------------------------------------------

    void sixRangesAndProgress()
    {
        // 600 bytes split into six parts of 100 give ranges that can be checked by hand.
        const QByteArray package = patternBytes(600);
        offerPackage(package);
        HttpHelper helper;
        const Run run = runDownload(helper);
        QCOMPARE(run.fails, QList<int>{});
        QCOMPARE(run.finished.size(), 1);
        QCOMPARE(run.paths, QStringList{downloads->path(kPackageName)});
        QList<QByteArray> ranges = rangeHeaders();
        // Sorted as text, not by number, which is why 99-200 comes last in the expected list.
        std::sort(ranges.begin(), ranges.end());
        // Neighbouring ranges overlap by two bytes: 0-100 and 99-200 share 99 and 100. The last
        // range asks for byte 600, one past the end, and gets only what exists.
        QCOMPARE(ranges, (QList<QByteArray>{"bytes=0-100", "bytes=199-300", "bytes=299-400",
                                            "bytes=399-500", "bytes=499-600", "bytes=99-200"}));
        // The parts bring 101, four times 102 and 101 bytes, together 610. 610 * 100 / 600 is cut
        // to 101, so a user of this signal must accept values above 100.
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
        const QByteArray package = patternBytes(5000);
        // Local digests are written in lower case, so the match must ignore case or every file
        // with an upper-case MD5 would be fetched again.
        offerPackage(package, md5Of(package).toUpper());
        QVERIFY(writeFile(downloads->path(kPackageName), package));
        HttpHelper helper;
        const Run run = runDownload(helper);
        QCOMPARE(run.paths, QStringList{downloads->path(kPackageName)});
        // The run still reports its path and a finish, so a caller need not treat a reused file
        // differently.
        QCOMPARE(run.finished, QList<int>{0});
        QVERIFY(run.fails.isEmpty());
        QCOMPARE(server->rangeRequestCount(), 0);
    }

    void wrongFileIsFetchedAgain()
    {
        const QByteArray package = patternBytes(5000);
        offerPackage(package);
        // 9000 bytes of another pattern, longer than the 5000 of the package: if the old file were
        // only written over, 4000 stale bytes would remain at the end.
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
        // Fault can be a column type because of the metatype declaration at the top.
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<int>("part");
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("closed mid-part") << Fault::CloseMidPart << 1 << false;
        QTest::newRow("500") << Fault::Status500 << 2 << false;
        QTest::newRow("501") << Fault::Status501 << 3 << false;
        QTest::newRow("503") << Fault::Status503 << 4 << false;
        QTest::newRow("404 for one part") << Fault::Status404 << 0 << false;
        QTest::newRow("416 for one part") << Fault::Status416 << 5 << false;
        QTest::newRow("stall") << Fault::Stall << 2 << false;
        QTest::newRow("fewer bytes") << Fault::FewerBytes << 1 << false;
        // Only the digest over the whole file can reveal this one, since status and length give no
        // hint.
        QTest::newRow("wrong content") << Fault::WrongContent << 3 << false;
        QTest::newRow("range ignored") << Fault::IgnoreRange << -1 << true;
        QTest::newRow("redirected") << Fault::Redirect << -1 << true;
    }

    void faults()
    {
        QFETCH(Fault, fault);
        QFETCH(int, part);
        QFETCH(bool, succeeds);
        // Limits only the parts, so the stalled one ends soon while the query keeps its normal
        // timeout.
        download::setTransferTimeoutsForTesting(0, 1000);
        // 3145745 bytes leave a remainder of 5 when divided by 6, so the split has to account for
        // bytes beyond six equal parts.
        const QByteArray package = patternBytes(3 * 1024 * 1024 + 17);
        offerPackage(package);
        server->setFault(fault, part);
        HttpHelper helper;
        const Run run = runDownload(helper, 1500);
        QCOMPARE(run.outcomes(), 1);
        const QByteArray written = readFile(downloads->path(kPackageName));
        if (succeeds) {
            QCOMPARE(run.finished.size(), 1);
            QCOMPARE(written, package);
        } else {
            QCOMPARE(run.fails, QList<int>{0});
            // The body of an error answer must never reach the package file, not even in a run
            // that fails anyway.
            QVERIFY(!written.contains("PAGE"));
            QVERIFY(!written.contains("RANGE NOT"));
        }
    }

    void retryAfterPartFailureUsesNewDownloaders()
    {
        offerPackage(patternBytes(100000));
        server->setFault(Fault::Status503, 2);
        HttpHelper helper;
        // QPointer turns null when its object is deleted, which lets the test see whether the
        // first six survived without touching freed memory.
        QList<QPointer<DownloadHelper>> first;
        for (DownloadHelper *d : helper.findChildren<DownloadHelper *>())
            first << d;
        QCOMPARE(first.size(), 6);
        // After a part has failed, all six downloaders are replaced, including those that had no
        // fault, so no state of the broken run reaches the retry.
        QCOMPARE(runDownload(helper).fails, QList<int>{0});
        for (const QPointer<DownloadHelper> &d : first)
            QVERIFY(d.isNull());

        server->setFault(Fault::None);
        // Drops the requests of the first run so that the count below covers the retry alone.
        server->requests.clear();
        const Run retry = runDownload(helper);
        QCOMPARE(retry.finished.size(), 1);
        QCOMPARE(server->rangeRequestCount(), 6);
    }

    void retryAfterQueryFailureReusesDownloaders()
    {
        server->setReleaseAnswer("{\"code\":500}");
        HttpHelper helper;
        QList<QPointer<DownloadHelper>> first;
        QList<QSignalSpy *> finishedSpies;
        for (DownloadHelper *d : helper.findChildren<DownloadHelper *>()) {
            first << d;
            // Attached to the downloaders that exist before the first run, so only a retry that
            // uses these same objects can make the spies count.
            finishedSpies << new QSignalSpy(d, &DownloadHelper::DownloadFinished);
        }
        // The run ends before any part starts, so the downloaders are unused and are kept, unlike
        // after a failed part.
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
        // Fewer bytes than there are parts cannot be split into six. This row is refused although
        // 5 is the true length of the package.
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
        // The size is checked before any request goes out, and the run fails once, not once for
        // each part.
        QCOMPARE(server->rangeRequestCount(), 0);
    }

    // The package file cannot be created (a folder of that name is in the way): the run fails at
    // once instead of downloading into nothing.
    void unwritablePackageFile()
    {
        offerPackage(patternBytes(6000));
        // A folder cannot be opened as a file, and unlike missing write permission this also holds
        // for root.
        QVERIFY(QDir().mkpath(downloads->path(kPackageName)));
        HttpHelper helper;
        const Run run = runDownload(helper);
        QCOMPARE(run.fails, QList<int>{0});
        QVERIFY(run.finished.isEmpty());
        QCOMPARE(server->rangeRequestCount(), 0);
        // What was in the way is left as it was.
        QVERIFY(QFileInfo(downloads->path(kPackageName)).isDir());
    }

    // A disk that fills up during the download (a 1 MiB tmpfs as the Downloads folder, a 4 MiB
    // package): the part whose write is refused fails the run at once, and the log names the
    // file and the system's reason, instead of a digest mismatch after the whole download.
    void fullDiskFailsThePart()
    {
        const QString mountPoint = downloads->folder.path();
        // The result is nonzero both when mount fails and when it cannot be started, so either
        // case skips the test.
        if (QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                       QStringLiteral("size=1m"), QStringLiteral("tmpfs"), mountPoint})
            != 0)
            QSKIP("mounting a small tmpfs needs root (CI runs as root)");
        // Unmounts on every way out, since a failing check returns from the function early. The
        // helper is declared later and so destroyed earlier, which closes its files before the
        // unmount; a busy mount could not be removed.
        const auto unmount = qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), {mountPoint}); });

        offerPackage(patternBytes(4 * 1024 * 1024));
        const int logBefore = fileLogText().size();
        HttpHelper helper;
        const Run run = runDownload(helper);
        QCOMPARE(run.fails, QList<int>{0});
        QVERIFY(run.finished.isEmpty());
        const QString log = fileLogText().mid(logBefore);
        // The text after the failure is limited to the end of the log, because the whole of it
        // would bury the message.
        QVERIFY2(log.contains(QStringLiteral("cannot write ") + downloads->path(kPackageName)), qPrintable(log.right(2000)));
        QVERIFY2(log.contains(QStringLiteral("No space left on device")), qPrintable(log.section(QStringLiteral("cannot write"), 1).left(300)));
        QVERIFY(!log.contains(QStringLiteral("md5 mismatch")));
    }

    // An answer that trickles in one byte at a time never goes silent long enough for the
    // transfer timeout: the query's deadline from the request ends it as a timeout does.
    void trickledReleaseAnswerHasADeadline()
    {
        // The deadline is tied to this value too, so the test does not have to wait for the normal
        // one.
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
        // Leading blanks are valid in JSON, so the answer is well formed and only its length is
        // unusual.
        server->setReleaseAnswer(QByteArray(50 * 1024 * 1024, ' ') + "{}");
        const int logBefore = fileLogText().size();
        HttpHelper helper;
        const Run run = runDownload(helper);
        QCOMPARE(run.fails, QList<int>{-1});
        // The code cannot show the reason: an answer of {} has no release and would also give -1.
        // The log line proves that the cap of 1 MiB ended it.
        QVERIFY(fileLogText().mid(logBefore).contains(QStringLiteral("answer larger than 1048576 bytes, refused")));
    }

    // A part that trickles in tiny pieces: its progress is logged once a second at most, not per
    // piece (the part's 300 bytes arrive one by one over about three seconds).
    void tricklingPartKeepsTheLogSmall()
    {
        const QByteArray package = patternBytes(1800);
        offerPackage(package);
        // Faults count the parts from 0 and the log counts them from 1, so part 2 here is part 3
        // in the lines searched below.
        server->setFault(Fault::Trickle, 2);
        const int logBefore = fileLogText().size();
        HttpHelper helper;
        const Run run = runDownload(helper);
        QCOMPARE(run.finished.size(), 1);
        QCOMPARE(readFile(downloads->path(kPackageName)), package);
        const QString log = fileLogText().mid(logBefore);
        // About three seconds at one line a second, with room for a first and a last line and a
        // slow machine. One line per piece would give around 300.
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
        // Not zero, because the server can fill the socket buffers before it notices the abort. 16
        // MiB is far above that and far below the 64 MiB of a page read to its end.
        QVERIFY2(server->errorPageBytes < 16 * 1024 * 1024, QByteArray::number(server->errorPageBytes).constData());
        QVERIFY(fileLogText().mid(logBefore).contains(QStringLiteral("http status 404, aborted at its headers")));
    }

    void unresolvableHost()
    {
        // Names under .invalid are reserved and never resolve. The query itself succeeds, so the
        // run ends with 0 and not -1.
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
        // The same name as in the row above once the escapes are decoded, so the check has to look
        // at the decoded name.
        QTest::newRow("encoded dot dot") << "http://127.0.0.1:1/pkg/%2e%2e";
        QTest::newRow("drive colon") << "http://127.0.0.1:1/pkg/C:evil.zip";
        // The unpack folder (the name before its last dot) would be Downloads itself or its parent.
        QTest::newRow("dots only, unpack into Downloads") << "http://127.0.0.1:1/pkg/..7z";
        QTest::newRow("no name before the extension") << "http://127.0.0.1:1/pkg/.7z";
        // Cutting at the last dot leaves one dot for ..7z, nothing for .7z and two dots for
        // ...zip; two dots are the parent folder.
        QTest::newRow("three dots") << "http://127.0.0.1:1/pkg/...zip";
        // Names Windows keeps for devices, any case, any extension; names Windows would rename.
        QTest::newRow("device") << "http://127.0.0.1:1/pkg/CON";
        QTest::newRow("device with extension") << "http://127.0.0.1:1/pkg/nul.exe";
        QTest::newRow("serial port") << "http://127.0.0.1:1/pkg/Com1.7z";
        QTest::newRow("printer port") << "http://127.0.0.1:1/pkg/LPT1.7z";
        QTest::newRow("trailing dot") << "http://127.0.0.1:1/pkg/MirovaRender.zip.";
        // %20 is a blank once decoded. Windows drops blanks and dots at the end, so the file would
        // get another name than the one that was checked.
        QTest::newRow("trailing blank") << "http://127.0.0.1:1/pkg/MirovaRender.zip%20";
    }

    void refusedUrls()
    {
        QFETCH(QString, url);
        server->setReleaseAnswer(PackageServer::releaseJson(url, md5Of("x"), 4000));
        HttpHelper helper;
        const Run run = runDownload(helper);
        QCOMPARE(run.fails, QList<int>{0});
        // No path is announced either, so a listener never learns of a file that will not exist.
        QVERIFY(run.paths.isEmpty());
        QCOMPARE(QDir(downloads->folder.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    }

    void localInstallerPath_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "https://h.invalid/a/b/MirovaRender-2.6.2.zip" << "MirovaRender-2.6.2.zip";
        // The query contains a slash, so cutting the whole URL at its last slash would give 2 as
        // the name.
        QTest::newRow("query dropped") << "https://h.invalid/a/pkg.zip?sig=1/2" << "pkg.zip";
        // %5C decodes to a backslash, which counts as a separator as well; only pkg.zip after it
        // is kept, not the two dots before it.
        QTest::newRow("backslash") << "https://h.invalid/a/..%5Cpkg.zip" << "pkg.zip";
        QTest::newRow("dot") << "https://h.invalid/a/." << "";
        QTest::newRow("empty") << "https://h.invalid/" << "";
    }

    void localInstallerPath()
    {
        QFETCH(QString, url);
        QFETCH(QString, name);
        HttpHelper helper;
        // A URL without a usable name gives an empty path, not the Downloads folder itself.
        QCOMPARE(helper.LocalInstallerPath(url), name.isEmpty() ? QString() : downloads->path(name));
    }

    // Which hosts bypass the system proxy.
    void loopbackHosts_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("loopback");
        QTest::newRow("localhost") << "localhost" << true;
        // Neither case nor the dot that ends a fully qualified name makes this a different host.
        QTest::newRow("LOCALHOST.") << "LOCALHOST." << true;
        QTest::newRow("under localhost") << "pkg.localhost" << true;
        QTest::newRow("127.0.0.1") << "127.0.0.1" << true;
        QTest::newRow("127.0.0.2") << "127.0.0.2" << true;
        QTest::newRow("::1") << "::1" << true;
        QTest::newRow("[::1]") << "[::1]" << true;
        QTest::newRow("name") << "pkg.mirova-test.invalid" << false;
        // The name must be localhost or end in .localhost; a match anywhere in the text would let
        // this outside host bypass the proxy.
        QTest::newRow("name containing localhost") << "localhost.example.invalid" << false;
        QTest::newRow("other address") << "10.1.2.3" << false;
    }

    void loopbackHosts()
    {
        QFETCH(QString, host);
        QTEST(download::isLoopbackHost(host), "loopback");
    }

    void fileMd5_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("md5");
        QTest::newRow("empty") << QByteArray("") << "d41d8cd98f00b204e9800998ecf8427e";
        QTest::newRow("abc") << QByteArray("abc") << "900150983cd24fb0d6963f7d28e17f72";
        // Five bytes past 3 MiB, so a reader that works in large blocks ends on a short one.
        const QByteArray big = patternBytes(3 * 1024 * 1024 + 5);
        QTest::newRow("several blocks") << big << md5Of(big);
    }

    void fileMd5()
    {
        QFETCH(QByteArray, content);
        const QString path = downloads->path(QStringLiteral("f.bin"));
        QVERIFY(writeFile(path, content));
        QTEST(FileMd5(path), "md5");
        // A file that cannot be read gives an empty string, which differs from the digest of an
        // empty file in the first row.
        QCOMPARE(FileMd5(downloads->path(QStringLiteral("missing.bin"))), QString());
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
        // Declared after its owner, so it is destroyed first and leaves the owner's list of
        // children; otherwise the owner would delete an object on the stack.
        DownloadHelper part(1, &owner);
        QSignalSpy errors(&part, &DownloadHelper::ErrorOccured);
        QFile file(downloads->path(QStringLiteral("p.bin")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        part.StartDownload(&file, QUrl(server->packageUrl()), file.fileName(), start, end);
        // Checked before the event loop runs, so the error must be emitted inside StartDownload
        // itself. Code that starts a part has to connect its signals beforehand.
        QCOMPARE(errors.count(), 1);
        // Gives a request sent by mistake the time to reach the server before the count is read.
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
        // DownloadInfo carries the length of the latest chunk, not a running total, so a listener
        // has to add the values up.
        connect(part, &DownloadHelper::DownloadInfo, this, [&reported](float, qint64 bytes) { reported += bytes; });
        QFile file(downloads->path(QStringLiteral("p.bin")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Both ends are inclusive, as in an HTTP range: 1000 to 1500000 is 1499001 bytes, hence
        // the + 1 below.
        part->StartDownload(&file, QUrl(server->packageUrl()), file.fileName(), 1000, 1500000);
        QVERIFY(finished.wait(5000));
        QCOMPARE(part->Received(), qint64(1500000 - 1000 + 1));
        QCOMPARE(reported, part->Received());
        // The file belongs to the caller, and closing it writes out what is still buffered before
        // it is read back by name.
        file.close();
        // The part writes at its own offset in the package, so the first 1000 bytes of the file
        // are not its work and are skipped.
        QCOMPARE(readFile(file.fileName()).mid(1000), package.mid(1000, 1500000 - 1000 + 1));
    }
};

QTEST_GUILESS_MAIN(DownloadTest)
#include "tst_download.moc"
