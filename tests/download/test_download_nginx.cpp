// The download against nginx, the kind of server a user meets: plain HTTP, and TLS with a
// certificate that is trusted or not.

#include <QCryptographicHash>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QtTest>

#include "download/httphelper.h"
#include "downloadtestsupport.h"
#include "nginxserver.h"
#include "packageserver.h"

using namespace downloadtest;

namespace {

// Downloads one patterned package through real nginx servers and checks the outcome signals, the
// file on disk and what nginx logged. A separate release service, kept for the whole class, tells
// the helper where the package is, so each test starts its own nginx first and then puts that
// server's URL, the MD5 and the size into the release answer. The TLS tests go through
// downloadTrusting, which changes the process-wide TLS defaults for a single run and puts them
// back. An empty access log serves as proof that a refused connection or redirect never turned
// into a request.
const QString kPackageName = QStringLiteral("MirovaRender-2.6.2.0100.zip");

QString md5Of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// One download, with `certificate` trusted for its duration when given.
Run downloadTrusting(const QString &certificate)
{
    // The default configuration belongs to the whole process. Without this saved copy, a
    // certificate trusted for one run would stay trusted in later tests and could hide a refusal
    // they expect.
    const QSslConfiguration original = QSslConfiguration::defaultConfiguration();
    if (!certificate.isEmpty()) {
        // Starting from a copy keeps the system's certificate authorities and adds ours to them. A
        // self-signed certificate is its own issuer, so adding it to the authorities is enough to
        // make it verify.
        QSslConfiguration withOurs = original;
        withOurs.addCaCertificates(QSslCertificate::fromPath(certificate));
        QSslConfiguration::setDefaultConfiguration(withOurs);
    }
    // Created only after the defaults are changed, so nothing the helper sets up can pick up the
    // old ones.
    HttpHelper helper;
    const Run run = runDownload(helper);
    QSslConfiguration::setDefaultConfiguration(original);
    return run;
}

}  // namespace

class NginxDownloadTest : public QObject
{
    Q_OBJECT

    QTemporaryDir site;
    // Answers only the release query here; the package itself comes from nginx.
    PackageServer releaseService;
    QByteArray package;

private slots:
    void initTestCase()
    {
        initFileLog("test_download_nginx");
        // A proxy inherited from the shell could stand between the helper and nginx.
        qunsetenv("http_proxy");
        qunsetenv("https_proxy");
        QVERIFY(releaseService.start());
        qputenv("MIROVA_RELEASE_URL", releaseService.releaseBaseUrl().toUtf8());
        package = patternBytes(5 * 1024 * 1024 + 3);
        QDir(site.path()).mkpath(QStringLiteral("pkg"));
        QVERIFY(writeFile(site.path() + QStringLiteral("/pkg/") + kPackageName, package));
    }

    void sixRangesFromNginx()
    {
        NginxServer nginx;
        QVERIFY2(nginx.start(site.path()), qPrintable(nginx.error()));
        releaseService.setReleaseAnswer(PackageServer::releaseJson(
            nginx.baseUrl() + QStringLiteral("/pkg/") + kPackageName, md5Of(package), package.size()));
        DownloadsFolder downloads;
        HttpHelper helper;
        const Run run = runDownload(helper);
        QCOMPARE(run.fails, QList<int>{});
        QCOMPARE(run.finished.size(), 1);
        QCOMPARE(run.paths, QStringList{downloads.path(kPackageName)});
        QCOMPARE(run.percents.last(), 100);
        QCOMPARE(readFile(downloads.path(kPackageName)), package);
        // The access log shows what went over the wire: one line per request, each with a byte
        // range and status 206. A helper that fetched the whole file once would still pass the
        // content check above.
        const QStringList log = nginx.accessLog();
        QCOMPARE(log.size(), 6);
        for (const QString &line : log)
            QVERIFY2(line.startsWith(QStringLiteral("bytes=")) && line.contains(QStringLiteral(" 206 ")), qPrintable(line));
    }

    // TLS with verification: a self-signed certificate is refused; the same server with its
    // certificate trusted serves the package.
    void tls_data()
    {
        QTest::addColumn<bool>("trusted");
        QTest::newRow("self-signed, refused") << false;
        QTest::newRow("trusted certificate") << true;
    }

    void tls()
    {
        QFETCH(bool, trusted);
        QTemporaryDir keys;
        const QString certificate = keys.path() + QStringLiteral("/cert.pem");
        const QString key = keys.path() + QStringLiteral("/key.pem");
        QVERIFY(NginxServer::makeCertificate(certificate, key));
        NginxServer nginx;
        QVERIFY2(nginx.start(site.path(), certificate, key), qPrintable(nginx.error()));
        releaseService.setReleaseAnswer(PackageServer::releaseJson(
            nginx.baseUrl() + QStringLiteral("/pkg/") + kPackageName, md5Of(package), package.size()));

        DownloadsFolder downloads;
        // An empty path leaves the default authorities alone, so the self-signed certificate has
        // no trusted issuer.
        const Run run = downloadTrusting(trusted ? certificate : QString());

        QCOMPARE(run.outcomes(), 1);
        if (trusted) {
            QCOMPARE(run.finished.size(), 1);
            QCOMPARE(readFile(downloads.path(kPackageName)), package);
        } else {
            // The release query has already succeeded, so the failure is reported as 0, the code
            // of a failed transfer.
            QCOMPARE(run.fails, QList<int>{0});
            QVERIFY(nginx.accessLog().isEmpty());  // no request got past the handshake
        }
    }

    // A download host that redirects https to plain http: the redirect is not followed, the run
    // fails, and the log names the host the redirect pointed to.
    void redirectFromHttpsToHttpRefused()
    {
        // Serves the same folder as the secure server, so a redirect that was followed would find
        // the package and the run would succeed.
        NginxServer plain;
        QVERIFY2(plain.start(site.path()), qPrintable(plain.error()));
        QTemporaryDir keys;
        const QString certificate = keys.path() + QStringLiteral("/cert.pem");
        const QString key = keys.path() + QStringLiteral("/key.pem");
        QVERIFY(NginxServer::makeCertificate(certificate, key));
        NginxServer secure;
        QVERIFY2(secure.start(site.path(), certificate, key,
                              QStringLiteral("location /moved/ { return 302 http://localhost:%1/pkg/%2; }")
                                  .arg(plain.port())
                                  .arg(kPackageName)),
                 qPrintable(secure.error()));
        releaseService.setReleaseAnswer(PackageServer::releaseJson(
            secure.baseUrl() + QStringLiteral("/moved/") + kPackageName, md5Of(package), package.size()));

        DownloadsFolder downloads;
        // The certificate is trusted so that the handshake succeeds and the redirect is the only
        // thing left that can fail the run.
        const Run run = downloadTrusting(certificate);

        QCOMPARE(run.fails, QList<int>{0});
        QVERIFY(plain.accessLog().isEmpty());
        QVERIFY(fileLogText().contains(QStringLiteral("refused redirect from https to http: localhost")));
    }
};

QTEST_GUILESS_MAIN(NginxDownloadTest)
#include "test_download_nginx.moc"
