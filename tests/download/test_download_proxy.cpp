// The download behind a proxy: tinyproxy on loopback, reached through the http_proxy variable.
// The package host is a made-up name that only the proxy can reach: tinyproxy hands every request
// to its upstream, which is our own server, so a request that arrives there went through the proxy.

#include <QCryptographicHash>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include "download/httphelper.h"
#include "download/transferpolicy.h"
#include "downloadtestsupport.h"
#include "packageserver.h"

using namespace downloadtest;

namespace {

const QString kPackageUrl = QStringLiteral("http://pkg.mirova-test.invalid/pkg/MirovaRender-2.6.2.0100.zip");

QString md5Of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// tinyproxy in the foreground on 127.0.0.1, forwarding everything to an upstream on loopback,
// optionally demanding Basic credentials. Stopped by its process id.
class TinyProxy
{
public:
    ~TinyProxy()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(5000))
                process.kill();
            process.waitForFinished(2000);
        }
    }

    bool start(quint16 upstreamPort, bool demandCredentials)
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        listenPort = probe.serverPort();
        probe.close();
        QString config = QStringLiteral("Port %1\nListen 127.0.0.1\nTimeout 30\nMaxClients 50\n"
                                        "LogFile \"%2/tinyproxy.log\"\nPidFile \"%2/tinyproxy.pid\"\n"
                                        "Upstream http 127.0.0.1:%3\n")
                             .arg(listenPort)
                             .arg(folder.path())
                             .arg(upstreamPort);
        if (demandCredentials)
            config += QStringLiteral("BasicAuth mirova s3cret\n");
        QFile file(folder.path() + QStringLiteral("/tinyproxy.conf"));
        if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) < 0)
            return false;
        file.close();
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral("tinyproxy"), {QStringLiteral("-d"), QStringLiteral("-c"), file.fileName()});
        if (!process.waitForStarted(5000))
            return false;
        for (int i = 0; i < 100 && process.state() == QProcess::Running; ++i) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, listenPort);
            if (socket.waitForConnected(100))
                return true;
            QTest::qWait(50);
        }
        return false;
    }

    QByteArray url() const { return "http://127.0.0.1:" + QByteArray::number(listenPort); }

private:
    QTemporaryDir folder;
    QProcess process;
    quint16 listenPort = 0;
};

}  // namespace

class ProxyDownloadTest : public QObject
{
    Q_OBJECT

    PackageServer *server = nullptr;
    QByteArray package;

private slots:
    void initTestCase() { initFileLog("test_download_proxy"); }

    void init()
    {
        server = new PackageServer;
        QVERIFY(server->start());
        qputenv("MIROVA_RELEASE_URL", server->releaseBaseUrl().toUtf8());
        package = patternBytes(1024 * 1024 + 11);
        server->setPackage(package);
        server->setReleaseAnswer(PackageServer::releaseJson(kPackageUrl, md5Of(package), package.size()));
        qunsetenv("no_proxy");
    }

    void cleanup()
    {
        qunsetenv("http_proxy");
        qunsetenv("no_proxy");
        delete server;
    }

    // The parts go through the proxy; the release service on loopback stays direct.
    void partsGoThroughTheProxy()
    {
        TinyProxy proxy;
        QVERIFY(proxy.start(server->port(), false));
        qputenv("http_proxy", proxy.url());
        DownloadsFolder downloads;
        HttpHelper helper;
        const Run run = runDownload(helper);
        QCOMPARE(run.finished.size(), 1);
        QCOMPARE(readFile(downloads.path(QStringLiteral("MirovaRender-2.6.2.0100.zip"))), package);

        int proxiedParts = 0;
        for (const PackageServer::Request &request : server->requests) {
            if (request.method == "POST") {
                QVERIFY(!request.headers.contains("via"));
            } else {
                QVERIFY2(request.target.startsWith("http://pkg.mirova-test.invalid"), request.target.constData());
                QCOMPARE(request.headers.value("host"), QByteArray("pkg.mirova-test.invalid"));
                QVERIFY(request.headers.value("via").contains("tinyproxy"));
                ++proxiedParts;
            }
        }
        QCOMPARE(proxiedParts, 6);
    }

    void noProxyForTheHost()
    {
        TinyProxy proxy;
        QVERIFY(proxy.start(server->port(), false));
        qputenv("http_proxy", proxy.url());
        qputenv("no_proxy", "pkg.mirova-test.invalid");
        DownloadsFolder downloads;
        HttpHelper helper;
        const Run run = runDownload(helper);
        QCOMPARE(run.fails, QList<int>{0});  // direct: the made-up name does not resolve
        QCOMPARE(server->rangeRequestCount(), 0);
    }

    // A proxy that wants credentials ends the run in the retry state, with a log line that says why.
    void proxyDemandingCredentials()
    {
        TinyProxy proxy;
        QVERIFY(proxy.start(server->port(), true));
        qputenv("http_proxy", proxy.url());
        DownloadsFolder downloads;
        HttpHelper helper;
        const Run run = runDownload(helper);
        QCOMPARE(run.fails, QList<int>{0});
        QVERIFY(run.finished.isEmpty());
        QCOMPARE(server->rangeRequestCount(), 0);
        QVERIFY(fileLogText().contains(QStringLiteral("the proxy demands credentials (HTTP 407)")));
    }
};

QTEST_GUILESS_MAIN(ProxyDownloadTest)
#include "test_download_proxy.moc"
