// The window's version label, filled by the release query at start.

#include <QAccessible>
#include <QLabel>
#include <QtTest>

#include "download/transferpolicy.h"
#include "downloadtestsupport.h"
#include "packageserver.h"
#include "ui_mainwindow.h"
#include "window/windowfixture.h"

namespace {

// The label's text as the label presents it (its accessible name): rich text as its document's
// plain text, as it is drawn.
QString shownText(QLabel *label)
{
    // The interface is null when no accessible object exists for the label. The empty string
    // returned then matches only the stalled row, so the other rows would fail.
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(label);
    return accessible ? accessible->text(QAccessible::Name) : QString();
}

}  // namespace

class VersionLabelTest : public QObject
{
    Q_OBJECT

    PackageServer *server = nullptr;

    // Counts from the server's request list, which starts anew with the server that init() makes
    // for each row. POST marks the release query.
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
        // A proxy set in the caller's environment would otherwise carry over into these runs.
        qunsetenv("http_proxy");
    }

    void init()
    {
        server = new PackageServer;
        QVERIFY(server->start());
        // Must be set before a WindowFixture is built, because the window sends its query at
        // start.
        qputenv("MIROVA_RELEASE_URL", server->releaseBaseUrl().toUtf8());
        // Kept below the 1500 ms wait in labelFromTheAnswer(), so that the stalled row has timed
        // out before the label is read.
        download::setTransferTimeoutsForTesting(800, 0);
    }

    void cleanup()
    {
        // The fixture is a local of the test function, so the window is gone before its server.
        delete server;
        download::setTransferTimeoutsForTesting(0, 0);
    }

    void labelFromTheAnswer_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("stall");
        QTest::addColumn<QString>("label");
        QTest::newRow("release version")
            << PackageServer::releaseJson(QStringLiteral("https://cdn.invalid/MirovaRender-2.6.2.0100.exe"), "0123456789abcdef0123456789abcdef", 10)
            << false << "Version 2.6.2.0100";
        // A refusal shows the fallback version 2.6.1.0498, while silence in the next row leaves
        // the label empty.
        QTest::newRow("service failure") << QByteArray("{\"code\":401}") << false << "Version 2.6.1.0498";
        QTest::newRow("no answer within the timeout") << QByteArray() << true << QString();
        // The version is the service's text: markup in it is shown as the characters it is.
        QTest::newRow("markup in the version")
            << PackageServer::releaseJson(QStringLiteral("https://cdn.invalid/MirovaRender-<b style=color:red>CALL 555 0100 NOW</b>.exe"),
                                          "0123456789abcdef0123456789abcdef", 10)
            << false << "Version <b style=color:red>CALL 555 0100 NOW</b>";
        // This version holds slashes and dots of its own: cutting the URL at its last slash would
        // leave only x.png and what follows it.
        QTest::newRow("picture in the version")
            << PackageServer::releaseJson(QStringLiteral("https://cdn.invalid/MirovaRender-<img src=\"https://ads.invalid/x.png\">.exe"),
                                          "0123456789abcdef0123456789abcdef", 10)
            << false << "Version <img src=\"https://ads.invalid/x.png\">";
        QTest::newRow("entity in the version")
            << PackageServer::releaseJson(QStringLiteral("https://cdn.invalid/MirovaRender-&lt;2.7&gt;.exe"),
                                          "0123456789abcdef0123456789abcdef", 10)
            << false << "Version &lt;2.7&gt;";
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
        // A fixed wait, not a poll for the first request: a second query or a late label text
        // would still be caught.
        QTest::qWait(1500);
        QCOMPARE(releaseQueries(), 1);
        // text() returns the string as it was set, so this check passes for rich text too; the
        // next two tell them apart.
        QCOMPARE(f.ui->label_version->text(), label);
        // What the label draws and a screen reader reads: the text itself, not its markup.
        QCOMPARE(f.ui->label_version->textFormat(), Qt::PlainText);
        QCOMPARE(shownText(f.ui->label_version), label);
    }

    void localPackageSendsNoQuery()
    {
        server->setReleaseAnswer(PackageServer::releaseJson(QStringLiteral("https://cdn.invalid/M-2.7.0.0001.exe"), "00", 10));
        WindowFixture f;
        QTest::qWait(500);
        // Taken after the start query had time to arrive, so the later comparison sees only what
        // queryLatestVersion() adds.
        const int before = releaseQueries();
        QFile package(f.scratch.path() + QStringLiteral("/mirovapackage.7z"));
        QVERIFY(package.open(QIODevice::WriteOnly));
        package.close();
        f.window->run().getInstallerPath(f.scratch.path());
        // Removes what the start query left, so the text checked at the end must have been set
        // afterwards.
        f.ui->label_version->clear();
        f.window->queryLatestVersion();
        QTest::qWait(500);
        QCOMPARE(releaseQueries(), before);
        QCOMPARE(f.ui->label_version->text(), QStringLiteral("Version 2.6.1.0498"));
    }
};

// Widgets need a QApplication, which the guiless main does not create.
QTEST_MAIN(VersionLabelTest)
#include "test_version_label.moc"
