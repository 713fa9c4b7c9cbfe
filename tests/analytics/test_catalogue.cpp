// The event catalogue over whole installer runs: a real window (catalogue_run) installs the
// sample package from the release-service stand-in (nginx) with the real 7-Zip, and both
// analytics back ends report to the loopback collector.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include "collectorprocess.h"

namespace {

const char *const kSecret = "Secret_Of_The_Staging_22";
const char *const kMeasurementId = "G-STAGING001";

struct ExpectedEvent {
    QString name;
    QJsonObject params;  // exact, except the integers named in `anyIntegers`
    QStringList anyIntegers;
};

QString runShell(const QStringList &arguments, bool *ok)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral("bash"), arguments);
    *ok = process.waitForFinished(300000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

int freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

QByteArray readAllFiles(const QString &folder)
{
    QByteArray all;
    for (const QFileInfo &file : QDir(folder).entryInfoList(QDir::Files)) {
        QFile f(file.absoluteFilePath());
        if (f.open(QIODevice::ReadOnly))
            all += f.readAll();
    }
    return all;
}

}  // namespace

class TestCatalogue : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void downloadRun();
    void localPackageRunIsReinstall();
    void failedAttemptAndRetry();
    void closeBeforeInstallReportsCancel();
    void eventsKeepTheirOrder_data();
    void eventsKeepTheirOrder();

private:
    // Runs catalogue_run in `home` (created when missing) and returns its last stdout line.
    QString runInstaller(const QString &scenario, const QString &home, bool withLocalPackage = false,
                         const std::function<void(const QString &runDir)> &onFailed = {});
    bool startReleaseService();
    void stopReleaseService();
    // Checks the run's events at the collector against the catalogue: the event-tracking records
    // in their order and batches, the measurement-protocol events in their order.
    void verifyEvents(const QList<ExpectedEvent> &expected, const QList<QList<int>> &batches);
    // The names of the run's events that reached the back end, in the order they arrived; waits
    // (up to a few seconds) for `count` of them.
    QStringList arrivedNames(const QString &backend, int count) const;

    QTemporaryDir work;
    CollectorProcess collector;
    QString packageDir;
    QString releaseJson;
    QString packageArchive;  // mirovapackage.7z, unpacked from the download archive
    int releasePort = 0;
    QString firstRunHome;
    int seenTracking = 0;
    int seenMeasurement = 0;
    QString lastClientId;
};

void TestCatalogue::initTestCase()
{
    QVERIFY(work.isValid());
    QVERIFY(collector.start());
    releasePort = freePort();
    bool ok = false;
    packageDir = work.filePath(QStringLiteral("package"));
    releaseJson = runShell({QStringLiteral(SAMPLE_PACKAGE_SCRIPT), QStringLiteral("--out"), packageDir,
                            QStringLiteral("--launcher"), QStringLiteral(SAMPLE_LAUNCHER),
                            QStringLiteral("--provider"), QStringLiteral(SAMPLE_PROVIDER),
                            QStringLiteral("--base-url"), QStringLiteral("http://127.0.0.1:%1/packages").arg(releasePort),
                            QStringLiteral("--payload-mb"), QStringLiteral("1")},
                           &ok);
    QVERIFY2(ok, "the sample package could not be built");
    QFile answer(work.filePath(QStringLiteral("release.json")));
    QVERIFY(answer.open(QIODevice::WriteOnly));
    answer.write(releaseJson.toUtf8());
    answer.close();

    // The package archive itself, for the run with a local package.
    const QStringList downloads = QDir(packageDir + QStringLiteral("/download")).entryList(QDir::Files);
    QCOMPARE(downloads.size(), 1);
    QProcess unpack;
    unpack.start(QStringLiteral("7zz"), {QStringLiteral("x"), QStringLiteral("-y"),
                                         QStringLiteral("-o") + work.filePath(QStringLiteral("unpacked")),
                                         packageDir + QStringLiteral("/download/") + downloads.front()});
    QVERIFY(unpack.waitForFinished(120000) && unpack.exitCode() == 0);
    packageArchive = work.filePath(QStringLiteral("unpacked/Mirova Render/mirovapackage.7z"));
    QVERIFY(QFile::exists(packageArchive));

    QVERIFY(startReleaseService());
}

void TestCatalogue::cleanupTestCase()
{
    stopReleaseService();
}

bool TestCatalogue::startReleaseService()
{
    bool ok = false;
    const QString url = runShell({QStringLiteral(RELEASE_SERVICE_SCRIPT), QStringLiteral("start"),
                                  work.filePath(QStringLiteral("nginx")), packageDir + QStringLiteral("/download"),
                                  work.filePath(QStringLiteral("release.json")), QString::number(releasePort)},
                                 &ok);
    return ok && url == QStringLiteral("http://127.0.0.1:%1/fusion-api").arg(releasePort);
}

void TestCatalogue::stopReleaseService()
{
    bool ok = false;
    runShell({QStringLiteral(RELEASE_SERVICE_SCRIPT), QStringLiteral("stop"), work.filePath(QStringLiteral("nginx"))}, &ok);
}

QString TestCatalogue::runInstaller(const QString &scenario, const QString &home, bool withLocalPackage,
                                    const std::function<void(const QString &)> &onFailed)
{
    static int runs = 0;
    const QString runDir = work.filePath(QStringLiteral("run%1").arg(++runs));
    QDir().mkpath(runDir);
    QDir().mkpath(home + QStringLiteral("/.config"));
    QDir().mkpath(home + QStringLiteral("/tmp"));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("TMPDIR"), home + QStringLiteral("/tmp"));
    env.insert(QStringLiteral("MIROVA_SYSTEM_ROOT"), home + QStringLiteral("/system"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("RUN_DIR"), runDir);
    env.insert(QStringLiteral("MIROVA_RELEASE_URL"), QStringLiteral("http://127.0.0.1:%1/fusion-api").arg(releasePort));
    env.insert(QStringLiteral("MIROVA_GA_URL"), collector.baseUrl() + QStringLiteral("/mp/collect"));
    env.insert(QStringLiteral("MIROVA_TRACKING_URL"), collector.baseUrl() + QStringLiteral("/sa"));
    env.insert(QStringLiteral("MIROVA_WEB_URL"), QStringLiteral("http://127.0.0.1:9/web"));
    env.insert(QStringLiteral("MIROVA_GA_MEASUREMENT_ID"), QString::fromLatin1(kMeasurementId));
    env.insert(QStringLiteral("MIROVA_GA_API_SECRET"), QString::fromLatin1(kSecret));

    // Only what arrives from now on belongs to this run.
    seenTracking = collector.eventsOf(QStringLiteral("tracking")).size();
    seenMeasurement = collector.eventsOf(QStringLiteral("measurement")).size();

    QProcess run;
    run.setProcessEnvironment(env);
    run.setWorkingDirectory(runDir);
    run.setStandardErrorFile(runDir + QStringLiteral("/stderr.txt"));
    // The window refuses to start while another process of its name runs (another test run on
    // this machine, for instance), so every run gets a program file of its own name.
    const QString program = runDir + QStringLiteral("/bin/mirova_setup_%1_%2").arg(QCoreApplication::applicationPid()).arg(runs);
    QDir().mkpath(runDir + QStringLiteral("/bin"));
    if (!QFile::copy(QStringLiteral(CATALOGUE_RUN), program)
        || !QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return QStringLiteral("program not copied");
    if (withLocalPackage && !QFile::copy(packageArchive, runDir + QStringLiteral("/bin/mirovapackage.7z")))
        return QStringLiteral("package not copied");
    run.start(program, {scenario});
    if (!run.waitForStarted(30000))
        return QStringLiteral("not started");
    bool handledFailure = false;
    QDeadlineTimer deadline(240000);
    while (!run.waitForFinished(100)) {
        if (onFailed && !handledFailure && QFile::exists(runDir + QStringLiteral("/failed"))) {
            handledFailure = true;
            onFailed(runDir);
        }
        if (deadline.hasExpired()) {
            run.kill();
            run.waitForFinished(10000);
            return QStringLiteral("killed");
        }
    }
    const QStringList lines = QString::fromUtf8(run.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QString outcome = lines.isEmpty() ? QStringLiteral("exit %1").arg(run.exitCode()) : lines.last();

    // No secret in any of the run's logs (file log, standard error).
    const QByteArray logs = readAllFiles(runDir + QStringLiteral("/logs")) + readAllFiles(runDir);
    if (logs.contains(kSecret))
        return QStringLiteral("secret logged; ") + outcome;
    if (!logs.contains("api_secret=***"))
        return QStringLiteral("no masked send url in the log; ") + outcome;
    return outcome;
}

QStringList TestCatalogue::arrivedNames(const QString &backend, int count) const
{
    const int seen = backend == QLatin1String("tracking") ? seenTracking : seenMeasurement;
    QStringList names;
    for (const QJsonObject &event : collector.waitForEvents(backend, seen + count, 5000).mid(seen)) {
        names << (backend == QLatin1String("tracking")
                      ? event.value(QStringLiteral("record")).toObject().value(QStringLiteral("event")).toString()
                      : event.value(QStringLiteral("name")).toString());
    }
    return names;
}

void TestCatalogue::verifyEvents(const QList<ExpectedEvent> &expected, const QList<QList<int>> &batches)
{
    const QList<QJsonObject> allTracking = collector.eventsOf(QStringLiteral("tracking"));
    const QList<QJsonObject> tracking = allTracking.mid(seenTracking);
    QCOMPARE(tracking.size(), expected.size());

    // Batches: which records left together (the events without a flush ride with the next one).
    QList<QList<int>> actualBatches;
    int lastRequest = -1;
    for (int i = 0; i < tracking.size(); ++i) {
        const int request = tracking[i].value(QStringLiteral("request")).toInt();
        if (request != lastRequest)
            actualBatches.append(QList<int>());
        actualBatches.last().append(i);
        lastRequest = request;
    }
    QCOMPARE(actualBatches, batches);

    const QString clientId = tracking.front().value(QStringLiteral("record")).toObject()
                                 .value(QStringLiteral("distinct_id")).toString();
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(clientId).hasMatch());
    lastClientId = clientId;
    for (int i = 0; i < expected.size(); ++i) {
        const QJsonObject record = tracking[i].value(QStringLiteral("record")).toObject();
        QCOMPARE(tracking[i].value(QStringLiteral("project")).toString(), QStringLiteral("production"));
        QCOMPARE(record.value(QStringLiteral("event")).toString(), expected[i].name);
        QCOMPARE(record.value(QStringLiteral("distinct_id")).toString(), clientId);
        QCOMPARE(record.value(QStringLiteral("type")).toString(), QStringLiteral("track"));
        QJsonObject properties = record.value(QStringLiteral("properties")).toObject();
        QJsonObject wanted = expected[i].params;
        wanted.insert(QStringLiteral("$lib"), QStringLiteral("cpp"));
        wanted.insert(QStringLiteral("$lib_version"), QStringLiteral("1.0.3"));
        wanted.insert(QStringLiteral("cid"), clientId);
        wanted.insert(QStringLiteral("env"), QStringLiteral("CN"));
        wanted.insert(QStringLiteral("installer_version"), QStringLiteral("2.6.1.0498"));
        wanted.insert(QStringLiteral("platform_type"), QStringLiteral("Mirova Render"));
        for (const QString &name : expected[i].anyIntegers) {
            QVERIFY2(properties.value(name).isDouble(), qPrintable(name));
            if (name.endsWith(QLatin1String("_time")))
                QVERIFY2(properties.value(name).toInt() >= 0, qPrintable(name));
            properties.remove(name);
        }
        QCOMPARE(properties, wanted);
    }

    // Measurement protocol: the same events with the same parameters, in the same order, the last
    // one (sent right before the process ends) too.
    const QList<QJsonObject> allMeasurement = collector.waitForEvents(QStringLiteral("measurement"),
                                                                      seenMeasurement + expected.size(), 5000);
    const QList<QJsonObject> measurement = allMeasurement.mid(seenMeasurement);
    QStringList expectedNames, actualNames;
    QString sessionId;
    for (const ExpectedEvent &event : expected)
        expectedNames << event.name;
    for (const QJsonObject &event : measurement) {
        const QString name = event.value(QStringLiteral("name")).toString();
        actualNames << name;
        QCOMPARE(event.value(QStringLiteral("client_id")).toString(), clientId);
        QCOMPARE(event.value(QStringLiteral("measurement_id")).toString(), QString::fromLatin1(kMeasurementId));
        QJsonObject params = event.value(QStringLiteral("params")).toObject();
        if (sessionId.isEmpty())
            sessionId = params.value(QStringLiteral("session_id")).toString();
        QCOMPARE(params.value(QStringLiteral("session_id")).toString(), sessionId);
        QCOMPARE(params.value(QStringLiteral("version")).toString(), QStringLiteral("2.6.1.0498"));
        QCOMPARE(params.value(QStringLiteral("cn_team_id")), QJsonValue(0));
        QCOMPARE(params.value(QStringLiteral("local_language")).toString(), QStringLiteral("en-US"));
        // Its caller parameters are one of the expected events' parameters.
        for (const char *fixed : {"session_id", "version", "cn_team_id", "local_language", "engagement_time_msec",
                                  "pro_type", "user_login_identity"})
            params.remove(QLatin1String(fixed));
        bool matched = false;
        for (const ExpectedEvent &candidate : expected) {
            if (candidate.name != name)
                continue;
            QJsonObject rest = params;
            for (const QString &any : candidate.anyIntegers)
                rest.remove(any);
            matched = matched || rest == candidate.params;
        }
        QVERIFY2(matched, qPrintable(name + QLatin1Char(' ') + QJsonDocument(params).toJson(QJsonDocument::Compact)));
    }
    QCOMPARE(actualNames, expectedNames);
}

namespace {

ExpectedEvent downloadResult(const QString &status, int retry)
{
    ExpectedEvent event{QStringLiteral("A_installer_download_result"),
                        {{QStringLiteral("status"), status}, {QStringLiteral("error_code"), 0},
                         {QStringLiteral("retry"), retry}},
                        {}};
    // A download's duration is whatever it took; the other outcomes report 0.
    if (status == QLatin1String("done"))
        event.anyIntegers << QStringLiteral("download_time");
    else
        event.params.insert(QStringLiteral("download_time"), 0);
    return event;
}

const ExpectedEvent kSetupOpen{QStringLiteral("A_setup_open"), {}, {}};
const ExpectedEvent kDownloadStart{QStringLiteral("A_installer_download_start_click"), {}, {}};
const ExpectedEvent kInstallStart{QStringLiteral("A_installer_install_start_click"),
                                  {{QStringLiteral("permission"), QStringLiteral("current")}}, {}};

ExpectedEvent installDone(const QString &installStatus)
{
    return {QStringLiteral("A_installer_install_result"),
            {{QStringLiteral("status"), QStringLiteral("done")},
             {QStringLiteral("install_status"), installStatus},
             {QStringLiteral("error_code"), 0}},
            {QStringLiteral("install_time")}};
}

}  // namespace

void TestCatalogue::downloadRun()
{
    firstRunHome = work.filePath(QStringLiteral("home-first"));
    QCOMPARE(runInstaller(QStringLiteral("install"), firstRunHome),
             QStringLiteral("outcome complete"));
    verifyEvents({kSetupOpen, kDownloadStart, downloadResult(QStringLiteral("done"), 0), kInstallStart,
                  installDone(QStringLiteral("first"))},
                 {{0}, {1, 2}, {3, 4}});
}

void TestCatalogue::localPackageRunIsReinstall()
{
    if (firstRunHome.isEmpty())
        QSKIP("needs the installation of downloadRun");
    const QString firstId = lastClientId;
    // The installer with the package archive beside it, on the machine installed before.
    QCOMPARE(runInstaller(QStringLiteral("install"), firstRunHome, true), QStringLiteral("outcome complete"));
    verifyEvents({kSetupOpen, kInstallStart, installDone(QStringLiteral("reinstall"))}, {{0}, {1, 2}});
    QCOMPARE(lastClientId, firstId);
}

void TestCatalogue::failedAttemptAndRetry()
{
    // The release service is down for the first attempt and back for the retry.
    stopReleaseService();
    const QString result = runInstaller(QStringLiteral("retry"), work.filePath(QStringLiteral("home-retry")), false,
                                        [this](const QString &runDir) {
                                            startReleaseService();
                                            QFile go(runDir + QStringLiteral("/go"));
                                            go.open(QIODevice::WriteOnly);
                                        });
    startReleaseService();  // whatever happened above, the next test needs it
    QCOMPARE(result, QStringLiteral("outcome complete"));

    // The error code is the coordinator's for an unreachable service; only its type is fixed here.
    ExpectedEvent failed = downloadResult(QStringLiteral("error"), 0);
    failed.params.remove(QStringLiteral("error_code"));
    failed.anyIntegers << QStringLiteral("error_code");
    verifyEvents({kSetupOpen, kDownloadStart, failed, kDownloadStart, downloadResult(QStringLiteral("done"), 1),
                  kInstallStart, installDone(QStringLiteral("first"))},
                 {{0}, {1, 2}, {3, 4}, {5, 6}});
}

void TestCatalogue::closeBeforeInstallReportsCancel()
{
    const QString result = runInstaller(QStringLiteral("cancel"), work.filePath(QStringLiteral("home-cancel")));
    QCOMPARE(result, QStringLiteral("exit 0"));  // the close button ends the process at once
    // The process ends right after the flush; the end-of-run wait lets both back ends' last send
    // leave first.
    verifyEvents({kSetupOpen, downloadResult(QStringLiteral("cancel"), 0)}, {{0}, {1}});
}

// The services order a session's events by when they take them in. In every kind of run one of
// its requests is held on its way (the collector takes it in, and answers, 800 ms late; on the
// event-tracking side the batch that carries it); the events after it must not overtake it on
// either back end. Each row runs once per held event, so that an order that holds by luck fails in
// one of them.
void TestCatalogue::eventsKeepTheirOrder_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<bool>("releaseDown");  // for the first attempt
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QList<int>>("held");  // the event held in each run (the first of its name)
    QTest::addColumn<double>("answerDelay");  // of the measurement service; 20 s: it never answers

    const QString open = kSetupOpen.name, start = kDownloadStart.name, installStart = kInstallStart.name;
    const QString download = QStringLiteral("A_installer_download_result");
    const QString install = QStringLiteral("A_installer_install_result");
    const QStringList windowRun{open, start, download, installStart, install};
    QTest::newRow("window run") << "install" << false << "outcome complete" << windowRun << QList<int>{0, 1, 2, 3} << 0.0;
    QTest::newRow("continuation") << "continue" << false << "outcome complete" << windowRun << QList<int>{0, 1, 2} << 0.0;
    // The download fails and the user closes the window: the error, then the cancel.
    QTest::newRow("download failure") << "install" << true << "outcome failed"
                                      << QStringList{open, start, download, download} << QList<int>{0, 1, 2} << 0.0;
    QTest::newRow("retry") << "retry" << true << "outcome complete"
                           << QStringList{open, start, download, start, download, installStart, install}
                           << QList<int>{1, 2, 5} << 0.0;
    // Held longer than the user takes to close the window: the cancel is sent while the opening
    // event has not been answered, right before the process ends.
    QTest::newRow("cancel") << "cancel" << false << "exit 0" << QStringList{open, download} << QList<int>{0, 0, 0} << 0.0;
    // The measurement service takes every request in and never answers: the run goes on, and every
    // event, the last one too, still arrives, in its order.
    QTest::newRow("window run, measurement never answers") << "install" << false << "outcome complete" << windowRun
                                                           << QList<int>{0} << 20.0;
}

void TestCatalogue::eventsKeepTheirOrder()
{
    QFETCH(QString, scenario);
    QFETCH(bool, releaseDown);
    QFETCH(QString, outcome);
    QFETCH(QStringList, events);
    QFETCH(QList<int>, held);
    QFETCH(double, answerDelay);
    static int runs = 0;
    collector.control({{QStringLiteral("measurement_answer_delay"), answerDelay}});
    const auto restore = qScopeGuard([this] {
        collector.control({{QStringLiteral("hold_event"), QJsonArray{QString(), 0}},
                           {QStringLiteral("measurement_answer_delay"), 0.0}});
    });

    for (const int position : held) {
        const QString context = QStringLiteral("held %1 (%2)").arg(events.at(position)).arg(position);
        collector.control({{QStringLiteral("hold_event"), QJsonArray{events.at(position), 0.8}}});
        if (releaseDown)
            stopReleaseService();
        bool releaseUp = !releaseDown;
        const QString result = runInstaller(scenario, work.filePath(QStringLiteral("home-order%1").arg(++runs)), false,
                                            [this, &releaseUp](const QString &runDir) {
                                                releaseUp = startReleaseService();
                                                QFile go(runDir + QStringLiteral("/go"));
                                                go.open(QIODevice::WriteOnly);
                                            });
        if (!releaseUp)
            startReleaseService();  // the next run needs it
        QVERIFY2(result == outcome, qPrintable(context + QStringLiteral(": ") + result));
        const QStringList tracking = arrivedNames(QStringLiteral("tracking"), events.size());
        QVERIFY2(tracking == events, qPrintable(context + QStringLiteral(", event tracking: ") + tracking.join(QLatin1Char(','))));
        const QStringList measurement = arrivedNames(QStringLiteral("measurement"), events.size());
        QVERIFY2(measurement == events, qPrintable(context + QStringLiteral(", measurement: ") + measurement.join(QLatin1Char(','))));
    }
}

QTEST_GUILESS_MAIN(TestCatalogue)
#include "test_catalogue.moc"
