// The window's reporters on a real window (fake machine): the parameters that a whole run
// cannot reach on this system (an install folder that needs elevation, the unpacking error),
// verified at the collector on both back ends.
#include <QJsonObject>
#include <QtTest>

#include "app/installerapp.h"
#include "analytics/event_tracking/client.h"
#include "core/registry.h"
#include "collectorprocess.h"
#include "window/windowfixture.h"

class TestReporters : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void reportersCarryTheirParameters();
    void firstInstallationAsTheAnalyticsSeeIt_data();
    void firstInstallationAsTheAnalyticsSeeIt();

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

void TestReporters::firstInstallationAsTheAnalyticsSeeIt_data()
{
    QTest::addColumn<int>("argumentCount");     // 5: the elevated copy of an all-users run
    QTest::addColumn<QString>("earlierEntry");  // an uninstall entry's root, or none
    QTest::addColumn<bool>("earlierTree");      // an installed tree in the default folder
    QTest::addColumn<QString>("status");
    QTest::newRow("nothing before") << 1 << QString() << false << "first";
    QTest::newRow("elevated copy, nothing before") << 5 << QString() << false << "first";
    QTest::newRow("uninstall entry of the user") << 1 << "HKEY_CURRENT_USER" << false << "reinstall";
    QTest::newRow("elevated copy, machine's uninstall entry") << 5 << "HKEY_LOCAL_MACHINE" << false << "reinstall";
    QTest::newRow("installed tree, no entry") << 1 << QString() << true << "reinstall";
}

// "first" means that no installation of the product existed before this run, whichever process
// reports it: the elevated copy finds the client id the first process has just written, and still
// reports a first installation when there was none.
void TestReporters::firstInstallationAsTheAnalyticsSeeIt()
{
    QFETCH(int, argumentCount);
    QFETCH(QString, earlierEntry);
    QFETCH(bool, earlierTree);
    QFETCH(QString, status);
    WindowFixture fixture;  // the first process: it settles the client id
    fixture.window = nullptr;
    fixture.app.reset();
    if (!earlierEntry.isEmpty())
        registry::setText(earlierEntry + QStringLiteral("\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Mirova Render"),
                          QStringLiteral("DisplayVersion"), QStringLiteral("2.5.0"));
    if (earlierTree) {
        QDir().mkpath(fixture.appData + QStringLiteral("/Mirova Render"));
        QFile launcher(fixture.appData + QStringLiteral("/Mirova Render/mirova_launcher.exe"));
        QVERIFY(launcher.open(QIODevice::WriteOnly));
    }
    const int before = collector.eventsOf(QStringLiteral("tracking")).size();
    const startup::StartKind kind = argumentCount == 5 ? startup::StartKind::Continuation : startup::StartKind::Interactive;
    InstallerApp windowApp(kind, QStringLiteral("en-US"));
    MainWindow &window = windowApp.window();  // reports A_setup_open
    window.reporter().reportInstallResult(QStringLiteral("error"), 0, 2);
    // The fixture's own opening event may still arrive after `before` was counted: wait for the
    // install result itself rather than for a number of events.
    const auto installResult = [&] {
        const QList<QJsonObject> tracking = collector.eventsOf(QStringLiteral("tracking")).mid(before);
        for (const QJsonObject &event : tracking) {
            const QJsonObject record = event.value(QStringLiteral("record")).toObject();
            if (record.value(QStringLiteral("event")).toString() == QLatin1String("A_installer_install_result"))
                return record.value(QStringLiteral("properties")).toObject();
        }
        return QJsonObject();
    };
    QJsonObject result;
    QTRY_VERIFY_WITH_TIMEOUT(!(result = installResult()).isEmpty(), 15000);
    QCOMPARE(result.value(QStringLiteral("install_status")).toString(), status);
}

QTEST_MAIN(TestReporters)
#include "test_reporters.moc"
