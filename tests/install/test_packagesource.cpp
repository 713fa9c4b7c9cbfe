// The package source's slow-download hint against our fault-injecting server and the real 7zz:
// the hint belongs to the attempt it times. An attempt that ended (failed, downloaded, stopped)
// never gets it, and a Retry never gets the hint of the attempt before it. Every case is judged by
// the order of events, never by how long anything took.
#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "analytics/usagereporter.h"
#include "download/httphelper.h"
#include "download/downloadtestsupport.h"
#include "download/packageserver.h"
#include "download/transferpolicy.h"
#include "install/packagesource.h"

#include <algorithm>

using namespace downloadtest;

namespace {

// Short enough for a test, long enough that a release query refused on loopback ends before it.
constexpr int kShortHint = 400;
constexpr int kDefaultHint = 60000;

enum class Attempt {
    FailsAtOnce,     // the release service refuses the query
    Completes,       // downloads and unpacks the package
    StoppedAtOnce,   // the release query stalls; stopped as soon as the server has it
    StallsPastHint,  // the release query stalls; stopped once its hint has come
};

struct Step {
    Attempt attempt;
    int hintMs;  // the attempt's hint interval
};

// What happened, in order, with the attempt started last when it happened (counted from 1).
struct Event {
    enum Kind { Start, Downloaded, Hint, Ended, Stopped } kind;
    int attempt;
};

}  // namespace

Q_DECLARE_METATYPE(QList<Step>)

class TestPackageSource : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void hintOnlyInTheAttemptItTimes_data();
    void hintOnlyInTheAttemptItTimes();

private:
    QTemporaryDir mScratch;
    QByteArray mArchive;  // a download archive holding "Mirova Render/mirovapackage.7z"
    QString mTool;
    PackageServer *mServer = nullptr;
    DownloadsFolder *mDownloads = nullptr;
};

void TestPackageSource::initTestCase()
{
    initFileLog("test_packagesource");
    qunsetenv("http_proxy");
    qunsetenv("https_proxy");
    qunsetenv("all_proxy");
    mTool = QStandardPaths::findExecutable(QStringLiteral("7zz"));
    QVERIFY(!mTool.isEmpty());
    QVERIFY(mScratch.isValid());
    const QString stage = mScratch.filePath(QStringLiteral("stage"));
    QVERIFY(QDir().mkpath(stage + QStringLiteral("/Mirova Render")));
    QVERIFY(writeFile(stage + QStringLiteral("/Mirova Render/mirovapackage.7z"), patternBytes(4096)));
    const QString archive = mScratch.filePath(QStringLiteral("download.7z"));
    QProcess pack;
    pack.setWorkingDirectory(stage);
    pack.start(mTool, {QStringLiteral("a"), QStringLiteral("-t7z"), QStringLiteral("-bso0"), archive, QStringLiteral("*")});
    QVERIFY(pack.waitForFinished(60000) && pack.exitCode() == 0);
    mArchive = readFile(archive);
    QVERIFY(!mArchive.isEmpty());
}

void TestPackageSource::init()
{
    mServer = new PackageServer;
    QVERIFY(mServer->start());
    qputenv("MIROVA_RELEASE_URL", mServer->releaseBaseUrl().toUtf8());
    mServer->setPackage(mArchive, "/pkg/MirovaRender-2.6.2.0100.exe");
    mDownloads = new DownloadsFolder;
    // A stalled release query waits until the case stops it, however slow the machine.
    download::setTransferTimeoutsForTesting(600000, 0);
}

void TestPackageSource::cleanup()
{
    delete mDownloads;
    delete mServer;
    mDownloads = nullptr;
    mServer = nullptr;
    download::setTransferTimeoutsForTesting(0, 0);
}

void TestPackageSource::hintOnlyInTheAttemptItTimes_data()
{
    QTest::addColumn<QList<Step>>("steps");
    QTest::addColumn<bool>("unattended");

    // The second attempt's interval is the product's own: any hint during it or after it can
    // only be the first attempt's.
    QTest::newRow("fails at once, Retry completes")
        << QList<Step>{{Attempt::FailsAtOnce, kShortHint}, {Attempt::Completes, kDefaultHint}} << false;
    // The Retry is slow itself: it gets one hint, its own, and not a first one that was timed
    // from the attempt before.
    QTest::newRow("fails at once, Retry slow past its interval")
        << QList<Step>{{Attempt::FailsAtOnce, kShortHint}, {Attempt::StallsPastHint, kShortHint}} << false;
    // The unattended run's slow line must not come during the extraction of a finished download.
    QTest::newRow("unattended, completes") << QList<Step>{{Attempt::Completes, kShortHint}} << true;
    QTest::newRow("stopped while it downloads") << QList<Step>{{Attempt::StoppedAtOnce, kShortHint}} << false;
    QTest::newRow("slow past its interval") << QList<Step>{{Attempt::StallsPastHint, kShortHint}} << false;
}

void TestPackageSource::hintOnlyInTheAttemptItTimes()
{
    QFETCH(QList<Step>, steps);
    QFETCH(bool, unattended);

    HttpHelper downloader;
    UsageReporter reporter;
    QList<Event> events;
    int attempt = 0;
    // Before the source's own connection: the download's end is noted before the source ends.
    connect(&downloader, &HttpHelper::FileDownloadFinished, this, [&] { events.append({Event::Downloaded, attempt}); });
    PackageSource source(downloader, reporter);
    connect(&source, &PackageSource::downloadTimeout, this, [&] { events.append({Event::Hint, attempt}); });
    connect(&source, &PackageSource::ended, this, [&] { events.append({Event::Ended, attempt}); });
    const auto count = [&events](Event::Kind kind) {
        return std::count_if(events.cbegin(), events.cend(), [kind](const Event &e) { return e.kind == kind; });
    };
    const auto happenedIn = [&events](Event::Kind kind, int number) {
        return std::any_of(events.cbegin(), events.cend(),
                           [kind, number](const Event &e) { return e.kind == kind && e.attempt == number; });
    };

    for (const Step &step : steps) {
        ++attempt;
        if (step.attempt == Attempt::FailsAtOnce)
            mServer->setReleaseAnswer("{\"code\":401,\"msg\":\"refused\"}");
        else
            mServer->setReleaseAnswer(PackageServer::releaseJson(
                mServer->packageUrl(),
                QString::fromLatin1(QCryptographicHash::hash(mArchive, QCryptographicHash::Md5).toHex()),
                mArchive.size()));
        mServer->setReleaseStall(step.attempt == Attempt::StoppedAtOnce || step.attempt == Attempt::StallsPastHint);
        const int queries = mServer->requests.size();

        PackageSource::Request request;
        request.tool = mTool;
        request.retryCount = attempt - 1;
        request.unattended = unattended;
        source.setDownloadTimeoutInterval(step.hintMs);
        events.append({Event::Start, attempt});
        source.start(request);

        // Generous caps only: the cases wait for events, never for a time.
        switch (step.attempt) {
        case Attempt::FailsAtOnce:
        case Attempt::Completes:
            QVERIFY(QTest::qWaitFor([&] { return happenedIn(Event::Ended, attempt); }, 60000));
            break;
        case Attempt::StoppedAtOnce:
            QVERIFY(QTest::qWaitFor([&] { return mServer->requests.size() > queries; }, 60000));
            source.stop();
            events.append({Event::Stopped, attempt});
            break;
        case Attempt::StallsPastHint: {
            QVERIFY(QTest::qWaitFor([&] { return happenedIn(Event::Hint, attempt); }, 60000));
            // A second hint in this attempt would come before a timer of the whole interval
            // started now.
            bool waited = false;
            QTimer::singleShot(step.hintMs, this, [&waited] { waited = true; });
            QVERIFY(QTest::qWaitFor([&waited] { return waited; }, 60000));
            source.stop();
            events.append({Event::Stopped, attempt});
            break;
        }
        }
    }
    // Every short hint timer started so far would have fired before one of twice its interval
    // started now (the default one is never waited for).
    bool settled = false;
    QTimer::singleShot(2 * kShortHint, this, [&settled] { settled = true; });
    QVERIFY(QTest::qWaitFor([&settled] { return settled; }, 60000));

    // A hint only while its attempt downloads (after its start, before its download or its end),
    // in an attempt whose interval was short, and at most one per attempt.
    QString story;
    int open = 0;  // the attempt still downloading, 0 when none
    QList<int> hinted;
    for (const Event &e : events) {
        static const char *const names[] = {"start", "downloaded", "hint", "ended", "stopped"};
        story += QStringLiteral("%1 %2; ").arg(QLatin1String(names[e.kind])).arg(e.attempt);
        if (e.kind == Event::Start) {
            open = e.attempt;
        } else if (e.kind != Event::Hint) {
            open = 0;
        } else {
            QVERIFY2(open != 0 && steps.at(open - 1).hintMs == kShortHint, qPrintable(story));
            QVERIFY2(!hinted.contains(open), qPrintable(story));
            hinted.append(open);
        }
    }
    // The slow attempts got theirs, and every attempt that ran to its end ended once.
    for (int i = 0; i < steps.size(); ++i) {
        if (steps.at(i).attempt == Attempt::StallsPastHint)
            QVERIFY2(hinted.contains(i + 1), qPrintable(story));
    }
    const auto ran = std::count_if(steps.cbegin(), steps.cend(), [](const Step &s) {
        return s.attempt == Attempt::FailsAtOnce || s.attempt == Attempt::Completes;
    });
    QCOMPARE(count(Event::Ended), ran);
    if (steps.last().attempt == Attempt::Completes)
        QCOMPARE(count(Event::Downloaded), 1);
}

QTEST_GUILESS_MAIN(TestPackageSource)

#include "test_packagesource.moc"
