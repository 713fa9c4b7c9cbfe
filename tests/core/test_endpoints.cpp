// The service endpoints with the staging overrides set in the environment: a staging build
// (MIROVA_STAGING) takes them, a shipped build keeps its build settings and logs nothing.
#include <QtTest>

#include "core/endpoints.h"
#include "buildconfig.h"

// One test holds the expectations for both kinds of build; the build under test decides which half
// runs.
class TestEndpoints : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this slot once before the first test, so the variables are in place before any
    // endpoint is asked for.
    void initTestCase()
    {
        // The blanks around the address are deliberate: the staging half expects it back without
        // them.
        qputenv("MIROVA_RELEASE_URL", " http://127.0.0.1:9/fusion-api ");
        qputenv("MIROVA_GA_URL", "http://127.0.0.1:9/mp/collect");
        qputenv("MIROVA_TRACKING_URL", "http://127.0.0.1:9/sa");
        qputenv("MIROVA_WEB_URL", "http://127.0.0.1:9/web");
        qputenv("MIROVA_GA_MEASUREMENT_ID", "G-OVERRIDE");
    }

    void overridesOnlyInStagingBuilds()
    {
        const bool staging = MIROVA_STAGING;
        const QString release = endpoints::releaseBaseUrl(QStringLiteral("cn"));
        const QString measurement = endpoints::measurementEndpoint();
        const QString tracking = endpoints::trackingServerUrl(QStringLiteral("production"));
        if (staging) {
            QCOMPARE(release, QStringLiteral("http://127.0.0.1:9/fusion-api"));
            QCOMPARE(measurement, QStringLiteral("http://127.0.0.1:9/mp/collect"));
            // An override replaces only the address; the project is still appended as a query.
            QCOMPARE(tracking, QStringLiteral("http://127.0.0.1:9/sa?project=production"));
            QCOMPARE(endpoints::chineseWebSite(), QStringLiteral("http://127.0.0.1:9/web"));
            QCOMPARE(endpoints::stagingOverride("MIROVA_GA_MEASUREMENT_ID"), QStringLiteral("G-OVERRIDE"));
        } else {
            // The template's place marker is filled with the region, here "cn".
            QCOMPARE(release, QStringLiteral(MIROVA_RELEASE_URL_TEMPLATE).arg(QStringLiteral("cn")));
            QCOMPARE(measurement, QStringLiteral(MIROVA_GA_ENDPOINT));
            QCOMPARE(tracking, QStringLiteral("https://") + QStringLiteral(MIROVA_TRACKING_HOST)
                                   + QStringLiteral(MIROVA_TRACKING_PATH) + QStringLiteral("?project=production"));
            QCOMPARE(endpoints::chineseWebSite(), QStringLiteral(MIROVA_WEB_CN));
            QCOMPARE(endpoints::internationalWebSite(), QStringLiteral(MIROVA_WEB_INTL));
            // The variable is set at this point, so an empty answer shows that the build ignores
            // it and not that it was absent.
            QVERIFY(endpoints::stagingOverride("MIROVA_GA_MEASUREMENT_ID").isEmpty());
        }
    }
};

QTEST_GUILESS_MAIN(TestEndpoints)
#include "test_endpoints.moc"
