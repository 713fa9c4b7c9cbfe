// The window's reporters on a real window (fake machine): the parameters that a whole run
// cannot reach on this system (an install folder that needs elevation, the unpacking error),
// verified at the collector on both back ends.
#include <QJsonObject>
#include <QtTest>

#include "analytics/event_tracking/client.h"
#include "collectorprocess.h"
#include "window/windowfixture.h"

class TestReporters : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void reportersCarryTheirParameters();

private:
    CollectorProcess collector;
};

void TestReporters::initTestCase()
{
    QVERIFY(collector.start());
    qputenv("MIROVA_GA_URL", (collector.baseUrl() + QStringLiteral("/mp/collect")).toUtf8());
    qputenv("MIROVA_TRACKING_URL", (collector.baseUrl() + QStringLiteral("/sa")).toUtf8());
}

void TestReporters::reportersCarryTheirParameters()
{
    WindowFixture fixture;
    MainWindow &window = *fixture.window;
    QVERIFY(collector.waitForEvents(QStringLiteral("tracking"), 1).size() == 1);  // A_setup_open

    window.run().setNeedElevation(true);
    window.run().reportInstallStartClick();
    window.reporter().reportInstallResult(QStringLiteral("error"), 0, 2);
    window.reporter().reportDownloadResult(QStringLiteral("error"), 0, -1, 0);

    const QList<QJsonObject> tracking = collector.waitForEvents(QStringLiteral("tracking"), 4);
    QCOMPARE(tracking.size(), 4);
    // The install-start event has no flush of its own: it left together with the result.
    QCOMPARE(tracking[1].value(QStringLiteral("request")), tracking[2].value(QStringLiteral("request")));

    const auto properties = [&tracking](int i) {
        return tracking[i].value(QStringLiteral("record")).toObject().value(QStringLiteral("properties")).toObject();
    };
    QCOMPARE(properties(1).value(QStringLiteral("permission")).toString(), QStringLiteral("all"));
    const QJsonObject failed = properties(2);
    QCOMPARE(failed.value(QStringLiteral("status")).toString(), QStringLiteral("error"));
    QCOMPARE(failed.value(QStringLiteral("install_time")), QJsonValue(0));
    QCOMPARE(failed.value(QStringLiteral("error_code")), QJsonValue(2));
    // The fake machine had no client id: this run created it, so this is a first installation.
    QCOMPARE(failed.value(QStringLiteral("install_status")).toString(), QStringLiteral("first"));
    const QJsonObject download = properties(3);
    QCOMPARE(download.value(QStringLiteral("error_code")), QJsonValue(-1));
    QCOMPARE(download.value(QStringLiteral("retry")), QJsonValue(0));

    // The same parameters reach the measurement protocol.
    const QList<QJsonObject> measurement = collector.waitForEvents(QStringLiteral("measurement"), 4);
    QCOMPARE(measurement.size(), 4);
    bool sawPermission = false;
    for (const QJsonObject &event : measurement) {
        if (event.value(QStringLiteral("name")).toString() == QLatin1String("A_installer_install_start_click")) {
            QCOMPARE(event.value(QStringLiteral("params")).toObject().value(QStringLiteral("permission")).toString(),
                     QStringLiteral("all"));
            sawPermission = true;
        }
    }
    QVERIFY(sawPermission);
}

QTEST_MAIN(TestReporters)
#include "test_reporters.moc"
