// The measurement-protocol client: the exact body, the region's members, the session id, and
// real posts from the coordinator to the loopback collector with the secret kept out of the log.
#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtTest>

#include <glog/logging.h>

#include "analytics/measurement.h"
#include "analytics/measurementclient.h"
#include "analytics/regionsettings.h"
#include "core/endpoints.h"
#include "collectorprocess.h"

namespace {

// Letters, digits, a hyphen and an underscore go into a URL query unescaped, so searching the log
// for this plain text would find the secret in a URL that was logged unmasked.
const char *const kSecret = "s3cr3t-Secret_value22x";
const char *const kMeasurementId = "G-AB12CD34EF";

// The values are given by position. In the bodies expected below they come out as client_id,
// session_id and local_language, while the region decides which team member appears.
analytics::MeasurementContext context(const QString &region)
{
    return {QStringLiteral("0123abcd"), QStringLiteral("5e55"), QStringLiteral("zh-CN"), region};
}

}  // namespace

// The tests up to trackingSettings call the analytics functions directly and compare their
// results; the later ones each start a collector of their own and look at what reaches it. The
// environment variables belong to the whole process, so a test that sets them has to unset them
// again, or the tests after it would see its values.
class TestMeasurement : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this slot once before the others, then runs the tests in the order declared
    // here. A slot ending in _data fills the table for the test of the same name, which then runs
    // once per row.
    void initTestCase();
    void setupOpenBody();
    void regionMembers_data();
    void regionMembers();
    void callerParametersAndFixedMembers();
    void sessionId();
    void regionSettings_data();
    void regionSettings();
    void maskedUrl_data();
    void maskedUrl();
    void trackingSettings_data();
    void trackingSettings();
    void eventsReachCollectorWithoutSecretInLog();
    void endlessAnswerIsNotKept();
    void eventsArriveInTheOrderReported_data();
    void eventsArriveInTheOrderReported();
    void endOfRunEventsLeaveBeforeTheProcessEnds_data();
    void endOfRunEventsLeaveBeforeTheProcessEnds();

private:
    // Lives as long as the test object, so the log files written during any test are still there
    // to be read. QTemporaryDir deletes the folder when it is destroyed.
    QTemporaryDir logFolder;
};

void TestMeasurement::initTestCase()
{
    QVERIFY(logFolder.isValid());
    google::InitGoogleLogging("test_measurement");
    // The path is a prefix to which glog adds its own ending, so the test that reads the log lists
    // the folder instead of opening a fixed name.
    google::SetLogDestination(google::GLOG_INFO, (logFolder.path() + QStringLiteral("/analytics_")).toLocal8Bit().constData());
}

// Compares bytes, not parsed JSON, so it also fixes the form: no white space, keys in alphabetical
// order, engagement_time_msec as a string and the identity members as plain numbers.
void TestMeasurement::setupOpenBody()
{
    const QByteArray body = analytics::measurementBody(QStringLiteral("A_setup_open"), {}, {}, context("cn"));
    QCOMPARE(body, QByteArray(
        "{\"client_id\":\"0123abcd\",\"events\":[{\"name\":\"A_setup_open\",\"params\":{\"cn_team_id\":0,"
        "\"engagement_time_msec\":\"1\",\"local_language\":\"zh-CN\",\"pro_type\":0,\"session_id\":\"5e55\","
        "\"user_login_identity\":0,\"version\":\"2.6.1.0498\"}}]}"));
}

void TestMeasurement::regionMembers_data()
{
    QTest::addColumn<QString>("region");
    QTest::addColumn<QString>("present");
    QTest::addColumn<QString>("absent");
    QTest::newRow("usa") << "usa" << "global_team_id" << "cn_team_id";
    QTest::newRow("cn") << "cn" << "cn_team_id" << "global_team_id";
    QTest::newRow("other word") << "pre" << "cn_team_id" << "global_team_id";
}

// Each row checks that one team member is there and the other is not. The word "pre" shows that a
// region other than "usa" can take the cn member.
void TestMeasurement::regionMembers()
{
    QFETCH(QString, region);
    QFETCH(QString, present);
    QFETCH(QString, absent);
    const QByteArray body = analytics::measurementBody(QStringLiteral("ev"), {}, {}, context(region));
    const QJsonObject params = QJsonDocument::fromJson(body).object()[QStringLiteral("events")].toArray()[0]
                                   .toObject()[QStringLiteral("params")].toObject();
    // A missing key yields an undefined value, which does not equal 0, so this checks presence as
    // well as value. The string "0" would fail too.
    QCOMPARE(params.value(present), QJsonValue(0));
    QVERIFY(!params.contains(absent));
    // With no caller parameters the seven are the one team member, engagement_time_msec,
    // local_language, pro_type, session_id, user_login_identity and version.
    QCOMPARE(params.size(), 7);
}

// Fixed members win over caller parameters of the same name: version "9.9" and pro_type 5 are
// passed in, yet the body keeps 2.6.1.0498 and 0. Names that do not clash, status and error_code,
// go through, with the line break and quotes escaped.
void TestMeasurement::callerParametersAndFixedMembers()
{
    const QMap<QString, QString> strings{{QStringLiteral("version"), QStringLiteral("9.9")},
                                         {QStringLiteral("status"), QStringLiteral("line\nbreak \"quoted\"")}};
    const QMap<QString, int> integers{{QStringLiteral("pro_type"), 5}, {QStringLiteral("error_code"), -7}};
    const QByteArray body = analytics::measurementBody(QStringLiteral("A_installer_download_result"), strings,
                                                       integers, context("cn"));
    QCOMPARE(body, QByteArray(
        "{\"client_id\":\"0123abcd\",\"events\":[{\"name\":\"A_installer_download_result\",\"params\":{\"cn_team_id\":0,"
        "\"engagement_time_msec\":\"1\",\"error_code\":-7,\"local_language\":\"zh-CN\",\"pro_type\":0,\"session_id\":\"5e55\","
        "\"status\":\"line\\nbreak \\\"quoted\\\"\",\"user_login_identity\":0,\"version\":\"2.6.1.0498\"}}]}"));
}

// The id is the MD5 of the seconds, a hyphen and the client id, in lower-case hex. For 1700000000
// and "abc" the hashed text is "1700000000-abc"; one second later the id is a different one.
void TestMeasurement::sessionId()
{
    const QString id = analytics::sessionIdFor(1700000000, QStringLiteral("abc"));
    QCOMPARE(id, QString::fromLatin1(QCryptographicHash::hash("1700000000-abc", QCryptographicHash::Md5).toHex()));
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(id).hasMatch());
    QVERIFY(analytics::sessionIdFor(1700000001, QStringLiteral("abc")) != id);
}

void TestMeasurement::regionSettings_data()
{
    QTest::addColumn<QString>("region");
    QTest::addColumn<bool>("known");
    QTest::newRow("cn") << "cn" << true;
    QTest::newRow("usa") << "usa" << true;
    QTest::newRow("test") << "test" << true;
    QTest::newRow("pre") << "pre" << true;
    QTest::newRow("upper case is another word") << "CN" << false;
    QTest::newRow("unknown") << "eu" << false;
}

void TestMeasurement::regionSettings()
{
    QFETCH(QString, region);
    QFETCH(bool, known);
    // The build's values are empty here; the staging override fills the known regions only.
    qputenv("MIROVA_GA_MEASUREMENT_ID", kMeasurementId);
    qputenv("MIROVA_GA_API_SECRET", kSecret);
    const analytics::MeasurementSettings settings = analytics::measurementSettingsFor(region);
    // Unset before the comparisons, because a failing QCOMPARE returns from the function at once
    // and would leave the values set for the following tests.
    qunsetenv("MIROVA_GA_MEASUREMENT_ID");
    qunsetenv("MIROVA_GA_API_SECRET");
    // An unknown region gets empty strings even while both variables are set, so the override
    // cannot turn a word such as "eu" or "CN" into a working region.
    QCOMPARE(settings.measurementId, known ? QString::fromLatin1(kMeasurementId) : QString());
    QCOMPARE(settings.apiSecret, known ? QString::fromLatin1(kSecret) : QString());
}

void TestMeasurement::maskedUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("masked");
    QTest::newRow("usual") << "https://h/mp/collect?api_secret=abc-_9&measurement_id=G-1"
                           << "https://h/mp/collect?api_secret=***&measurement_id=G-1";
    QTest::newRow("secret last") << "https://h/mp/collect?measurement_id=G-1&api_secret=abc"
                                 << "https://h/mp/collect?measurement_id=G-1&api_secret=***";
    QTest::newRow("empty secret") << "https://h/mp/collect?api_secret=&measurement_id="
                                  << "https://h/mp/collect?api_secret=***&measurement_id=";
}

// The mask replaces everything from the equals sign to the next ampersand or the end of the URL.
// An empty secret also becomes three asterisks, so the log looks the same with and without one.
void TestMeasurement::maskedUrl()
{
    QFETCH(QString, url);
    QFETCH(QString, masked);
    QCOMPARE(analytics::maskedMeasurementUrl(url), masked);
}

void TestMeasurement::trackingSettings_data()
{
    QTest::addColumn<QString>("region");
    QTest::addColumn<QString>("project");  // empty: no server URL
    QTest::addColumn<QString>("env");
    // This row takes the word from the build instead of spelling it out, and so ties the shipped
    // region to the production project and the CN label.
    QTest::newRow("shipped word") << analytics::buildRegionWord() << "production" << "CN";
    QTest::newRow("cn2") << "cn2" << "production" << "CN";
    QTest::newRow("test") << "test" << "default" << "CN";
    QTest::newRow("pre") << "pre" << "default" << "CN";
    QTest::newRow("usa") << "usa" << "" << "GLOBAL";
    QTest::newRow("other") << "eu" << "" << "CN";
}

void TestMeasurement::trackingSettings()
{
    QFETCH(QString, region);
    QFETCH(QString, project);
    QFETCH(QString, env);
    // The table names only the project; the address itself comes from endpoints, so a changed
    // address there does not break this test.
    QCOMPARE(analytics::trackingServerUrlFor(region),
             project.isEmpty() ? QString() : endpoints::trackingServerUrl(project));
    QCOMPARE(analytics::deploymentLabelFor(region), env);
}

void TestMeasurement::eventsReachCollectorWithoutSecretInLog()
{
    CollectorProcess collector;
    QVERIFY(collector.start());
    qputenv("MIROVA_GA_URL", (collector.baseUrl() + QStringLiteral("/mp/collect")).toUtf8());
    qputenv("MIROVA_GA_MEASUREMENT_ID", kMeasurementId);
    qputenv("MIROVA_GA_API_SECRET", kSecret);

    MeasurementClient helper;
    helper.SetLanguage(QStringLiteral("en-US"));
    QVERIFY(!helper.SessionId().isEmpty());
    helper.SendGaEvent(QStringLiteral("A_setup_open"), {}, {});
    helper.SendGaEvent(QStringLiteral("A_installer_install_start_click"),
                       {{QStringLiteral("permission"), QStringLiteral("current")}}, {});
    const QList<QJsonObject> events = collector.waitForEvents(QStringLiteral("measurement"), 2);
    QCOMPARE(events.size(), 2);

    // The collector reports the secret as a SHA-256 digest, so the expected value is hashed the
    // same way before the comparison.
    const QByteArray secretDigest = QCryptographicHash::hash(kSecret, QCryptographicHash::Sha256).toHex();
    QStringList names;
    for (const QJsonObject &event : events) {
        names << event.value(QStringLiteral("name")).toString();
        const QJsonObject params = event.value(QStringLiteral("params")).toObject();
        QCOMPARE(params.value(QStringLiteral("session_id")).toString(), helper.SessionId());
        QCOMPARE(params.value(QStringLiteral("local_language")).toString(), QStringLiteral("en-US"));
        QCOMPARE(params.value(QStringLiteral("cn_team_id")), QJsonValue(0));  // the shipped region word
        QCOMPARE(event.value(QStringLiteral("client_id")).toString(), MeasurementClient::GetCid());
        QCOMPARE(event.value(QStringLiteral("measurement_id")).toString(), QString::fromLatin1(kMeasurementId));
        QCOMPARE(event.value(QStringLiteral("api_secret_sha256")).toString().toLatin1(), secretDigest);
        QCOMPARE(event.value(QStringLiteral("query_order")).toArray(),
                 (QJsonArray{QStringLiteral("api_secret"), QStringLiteral("measurement_id")}));
        QCOMPARE(event.value(QStringLiteral("content_type")).toString(), QStringLiteral("application/json"));
        QCOMPARE(event.value(QStringLiteral("installer_version")).toString(), QStringLiteral("2.6.1.0498"));
        // The names and parameters passed in above hold no space, so one in the raw body would
        // point to JSON written in a spaced or indented form.
        QVERIFY(!event.value(QStringLiteral("raw")).toString().contains(QLatin1Char(' ')));
    }
    // Sorted because arrival order is not the subject here; eventsArriveInTheOrderReported checks
    // that.
    names.sort();
    QCOMPARE(names, (QStringList{QStringLiteral("A_installer_install_start_click"), QStringLiteral("A_setup_open")}));

    // A second client of the same run settles on the same session id within the same second.
    MeasurementClient sameRun;
    // The id depends on the second, so the two clients differ if the clock moves on between them.
    // The second comparison accepts that case by working out the id for the current second.
    QVERIFY(sameRun.SessionId() == helper.SessionId()
            || sameRun.SessionId() == analytics::sessionIdFor(QDateTime::currentSecsSinceEpoch(), MeasurementClient::GetCid()));

    // glog buffers its output, so without the flush the files could lack the newest lines.
    google::FlushLogFiles(google::GLOG_INFO);
    QByteArray log;
    for (const QFileInfo &file : QDir(logFolder.path()).entryInfoList(QDir::Files)) {
        QFile logFile(file.absoluteFilePath());
        QVERIFY(logFile.open(QIODevice::ReadOnly));
        log += logFile.readAll();
    }
    // The masked line has to be present; otherwise an empty log would pass the check below that
    // the secret is absent.
    QVERIFY2(log.contains("send url: " + collector.baseUrl().toUtf8() + "/mp/collect?api_secret=***&measurement_id="
                          + kMeasurementId),
             log.constData());
    QVERIFY(log.contains("send ga: {\"client_id\":"));
    QVERIFY(!log.contains(kSecret));
    qunsetenv("MIROVA_GA_URL");
    qunsetenv("MIROVA_GA_MEASUREMENT_ID");
    qunsetenv("MIROVA_GA_API_SECRET");
}

// A collector that answers without end: the client reads a small part of the answer, throws it
// away and abandons the transfer, instead of keeping the answer in memory for as long as it comes.
void TestMeasurement::endlessAnswerIsNotKept()
{
    CollectorProcess collector;
    QVERIFY(collector.start());
    collector.control({{QStringLiteral("measurement_endless"), true}});
    qputenv("MIROVA_GA_URL", (collector.baseUrl() + QStringLiteral("/mp/collect")).toUtf8());
    // Runs on every return, including the early one of a failed check.
    const auto restore = qScopeGuard([] { qunsetenv("MIROVA_GA_URL"); });

    // Lowers the recorded peak first, so that memory used by earlier tests does not count towards
    // the bound.
    resetPeakResident();
    MeasurementClient client;
    client.SendGaEvent(QStringLiteral("A_setup_open"), {}, {});
    QCOMPARE(collector.waitForEvents(QStringLiteral("measurement"), 1).size(), 1);
    // The answer ends only when the client closes the connection; a client that kept reading
    // would grow instead (the wait gives up once it passes the bound).
    const qint64 bound = 200 * 1024 * 1024;
    const QList<QJsonObject> answers = collector.waitForEndedAnswers(30000, bound);
    // Checked before the number of ended answers, so a client that keeps the answer fails with its
    // peak size in the message.
    QVERIFY2(peakResidentBytes() < bound, qPrintable(QString::number(peakResidentBytes())));
    QCOMPARE(answers.size(), 1);
}

// The service orders a session's events by when it takes them in. Events reported in one go (the
// continuation reports its opening and its download click together) reach it in the order they
// were reported even when one of them is held on its way; a client that lets the next request
// leave before the held one has been answered has it overtaken. Each row runs several times.
void TestMeasurement::eventsArriveInTheOrderReported_data()
{
    QTest::addColumn<QString>("heldEvent");
    QTest::newRow("first held") << "A_setup_open";
    // Holding the third event would show nothing, since no later event of its round could overtake
    // it.
    QTest::newRow("second held") << "A_installer_download_start_click";
}

void TestMeasurement::eventsArriveInTheOrderReported()
{
    QFETCH(QString, heldEvent);
    CollectorProcess collector;
    QVERIFY(collector.start());
    qputenv("MIROVA_GA_URL", (collector.baseUrl() + QStringLiteral("/mp/collect")).toUtf8());
    const auto restore = qScopeGuard([] { qunsetenv("MIROVA_GA_URL"); });
    const QStringList reported{QStringLiteral("A_setup_open"), QStringLiteral("A_installer_download_start_click"),
                               QStringLiteral("A_installer_download_result")};

    MeasurementClient client;
    for (int round = 0; round < 5; ++round) {
        collector.control({{QStringLiteral("hold_event"), QJsonArray{heldEvent, 0.3}}});
        // The collector keeps the events of earlier rounds. In the second round this is 3, so the
        // wait below is for 6 events and mid(3) leaves the three new ones.
        const int before = collector.eventsOf(QStringLiteral("measurement")).size();
        for (const QString &name : reported)
            client.SendGaEvent(name, {}, {});
        const QList<QJsonObject> arrived = collector.waitForEvents(QStringLiteral("measurement"), before + 3).mid(before);
        QStringList names;
        for (const QJsonObject &event : arrived)
            names << event.value(QStringLiteral("name")).toString();
        // Compares the whole list, so a missing event fails here as well as a swapped pair; the
        // message gives the round and the order seen.
        QVERIFY2(names == reported, qPrintable(QStringLiteral("round %1: %2").arg(round).arg(names.join(QLatin1Char(',')))));
    }
}

// The process ends right after its last event (the close button, the launch): the events it has
// reported still reach the service, in their order, within the end-of-run wait, also when the
// service takes requests in but never answers; and the process does end.
void TestMeasurement::endOfRunEventsLeaveBeforeTheProcessEnds_data()
{
    QTest::addColumn<double>("answerDelay");  // seconds; 20 is longer than any limit of the client
    QTest::newRow("service answers") << 0.0;
    QTest::newRow("service never answers") << 20.0;
}

void TestMeasurement::endOfRunEventsLeaveBeforeTheProcessEnds()
{
    QFETCH(double, answerDelay);
    CollectorProcess collector;
    QVERIFY(collector.start());
    collector.control({{QStringLiteral("measurement_answer_delay"), answerDelay}});

    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Set in the child's environment only, so there is nothing to unset in this process
    // afterwards.
    env.insert(QStringLiteral("MIROVA_GA_URL"), collector.baseUrl() + QStringLiteral("/mp/collect"));
    env.insert(QStringLiteral("MIROVA_TRACKING_URL"), collector.baseUrl() + QStringLiteral("/sa"));
    probe.setProcessEnvironment(env);
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe.start(QStringLiteral(REPORTER_PROBE), QStringList());
    QVERIFY(probe.waitForStarted(30000));
    QVERIFY2(probe.waitForFinished(60000), "the process did not end");
    // A crash can also end the process within the wait, so the kind of exit is checked apart from
    // the exit code.
    QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
    QCOMPARE(probe.exitCode(), 0);

    // What has left the process arrives within moments; nothing more comes after that.
    QStringList names;
    for (const QJsonObject &event : collector.waitForEvents(QStringLiteral("measurement"), 3, 5000))
        names << event.value(QStringLiteral("name")).toString();
    // An exact match: a lost event, a changed order or a surplus event that has already arrived
    // each make it fail.
    QCOMPARE(names, (QStringList{QStringLiteral("A_setup_open"), QStringLiteral("A_installer_download_start_click"),
                                 QStringLiteral("A_installer_download_result")}));
}

// Creates a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(TestMeasurement)
#include "test_measurement.moc"
