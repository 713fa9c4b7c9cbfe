// The window's version label, filled by the release query at start.

#include <QtTest>

#include "download/transferpolicy.h"
#include "downloadtestsupport.h"
#include "packageserver.h"
#include "ui_mainwindow.h"
#include "window/windowfixture.h"

// Opens the main window against a local release service and checks the text of its version label
// and the number of queries sent. The window queries at start, so init sets the service's URL and
// each test sets the answer before it creates the WindowFixture. After that the tests wait a fixed
// time, longer than the shortened query timeout where a stall is tested, and then read the label.
class VersionLabelTest : public QObject
{
    Q_OBJECT

    PackageServer *server = nullptr;

    // The query is the only POST, so counting by method leaves out other requests.
    int releaseQueries() const
    {
        int count = 0;
        for (const PackageServer::Request &request : server->requests)
            count += request.method == "POST" ? 1 : 0;
        return count;
    }

private slots:
    void initTestCase()
    {
        downloadtest::initFileLog("test_version_label");
        qunsetenv("http_proxy");
    }

    void init()
    {
        server = new PackageServer;
        QVERIFY(server->start());
        qputenv("MIROVA_RELEASE_URL", server->releaseBaseUrl().toUtf8());
        download::setTransferTimeoutsForTesting(800, 0);
    }

    void cleanup()
    {
        delete server;
        download::setTransferTimeoutsForTesting(0, 0);
    }

    void labelFromTheAnswer_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("stall");
        QTest::addColumn<QString>("label");
        // The label's version is cut from the file name in the URL, and nothing is downloaded, so
        // the host need not exist.
        QTest::newRow("release version")
            << PackageServer::releaseJson(QStringLiteral("https://cdn.invalid/MirovaRender-2.6.2.0100.exe"), "0123456789abcdef0123456789abcdef", 10)
            << false << "Version 2.6.2.0100";
        // An answer without a release shows the program's own version, while no answer at all
        // leaves the label empty.
        QTest::newRow("service failure") << QByteArray("{\"code\":401}") << false << "Version 2.6.1.0498";
        QTest::newRow("no answer within the timeout") << QByteArray() << true << QString();
    }

    void labelFromTheAnswer()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, stall);
        QFETCH(QString, label);
        server->setReleaseAnswer(answer);
        server->setReleaseStall(stall);
        server->setReleaseInPieces(true);
        WindowFixture f;
        // Nearly twice the timeout of 800 set in init, so the stalled query has ended by the time
        // the label is read.
        QTest::qWait(1500);
        QCOMPARE(releaseQueries(), 1);
        QCOMPARE(f.ui->label_version->text(), label);
    }

    void localPackageSendsNoQuery()
    {
        server->setReleaseAnswer(PackageServer::releaseJson(QStringLiteral("https://cdn.invalid/M-2.7.0.0001.exe"), "00", 10));
        WindowFixture f;
        QTest::qWait(500);
        // Creating the window has already sent its own query; only queries after this point would
        // be wrong.
        const int before = releaseQueries();
        // Opening for writing creates the file, and an empty one is enough for the package to be
        // found by name.
        QFile package(f.scratch.path() + QStringLiteral("/mirovapackage.7z"));
        QVERIFY(package.open(QIODevice::WriteOnly));
        package.close();
        f.window->run().getInstallerPath(f.scratch.path());
        // Cleared so that the text checked below must come from the call that follows and not from
        // the query at start.
        f.ui->label_version->clear();
        f.window->queryLatestVersion();
        QTest::qWait(500);
        QCOMPARE(releaseQueries(), before);
        QCOMPARE(f.ui->label_version->text(), QStringLiteral("Version 2.6.1.0498"));
    }
};

QTEST_MAIN(VersionLabelTest)
#include "test_version_label.moc"
