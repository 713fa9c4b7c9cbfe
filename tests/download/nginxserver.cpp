/*
 * Runs a real nginx as a child process: start() writes a configuration into the temporary prefix,
 * launches the program and reports success once the port accepts a connection. The port and TLS
 * choice stored there are what baseUrl() builds its address from, so start() has to come first.
 * accessLog() reads what nginx logs under the same prefix, and stop() ends the process.
 * makeCertificate() needs no object and can supply the two files that start() takes for TLS.
 */
#include "nginxserver.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace {

// Port 0 makes the system pick a free port. The probe stops listening when it goes out of scope,
// which nginx needs to bind that number itself, so nothing reserves the port in between.
quint16 freeLoopbackPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

}  // namespace

bool NginxServer::start(const QString &root, const QString &certificate, const QString &key,
                        const QString &directives)
{
    tls = !certificate.isEmpty();
    const QString p = prefix.path();
    for (const char *folder : {"logs", "body", "proxy", "fastcgi", "uwsgi", "scgi"})
        QDir(p).mkpath(QString::fromLatin1(folder));

    for (int attempt = 0; attempt < 5; ++attempt) {
        listenPort = freeLoopbackPort();
        // Each arg() call fills the lowest marker still left, so the calls must stay in marker
        // order. The directives go in last, so a percent sign and digit inside them are not
        // replaced.
        QString config = QStringLiteral(R"(daemon off;
master_process off;
worker_processes 1;
pid %1/nginx.pid;
error_log %1/logs/error.log;
events { worker_connections 64; }
http {
    log_format ranges '$http_range $status $body_bytes_sent';
    access_log %1/logs/access.log ranges;
    client_body_temp_path %1/body;
    proxy_temp_path %1/proxy;
    fastcgi_temp_path %1/fastcgi;
    uwsgi_temp_path %1/uwsgi;
    scgi_temp_path %1/scgi;
    default_type application/octet-stream;
    sendfile on;
    server {
        listen 127.0.0.1:%2%3;
        %4
        root %5;
        %6
    }
}
)")
                             .arg(p)
                             .arg(listenPort)
                             .arg(tls ? QStringLiteral(" ssl") : QString())
                             .arg(tls ? QStringLiteral("ssl_certificate %1; ssl_certificate_key %2;").arg(certificate, key)
                                      : QString())
                             .arg(root)
                             .arg(directives);
        QFile file(p + QStringLiteral("/nginx.conf"));
        if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) < 0)
            return false;
        file.close();

        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral("nginx"), {QStringLiteral("-p"), p, QStringLiteral("-e"),
                                                p + QStringLiteral("/logs/error.log"), QStringLiteral("-c"),
                                                p + QStringLiteral("/nginx.conf")});
        if (!process.waitForStarted(5000)) {
            lastError = QStringLiteral("nginx did not start: ") + process.errorString();
            return false;
        }
        // A started process may not be listening yet, so a successful connection is the sign of
        // readiness. With up to 100 ms to connect and a 50 ms pause, 100 rounds take about 15
        // seconds at most.
        for (int i = 0; i < 100 && process.state() == QProcess::Running; ++i) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, listenPort);
            if (socket.waitForConnected(100))
                return true;
            QThread::msleep(50);
        }
        process.waitForFinished(2000);
        QFile log(p + QStringLiteral("/logs/error.log"));
        log.open(QIODevice::ReadOnly);
        lastError = QString::fromUtf8(process.readAll() + log.readAll());
        // The port may have been taken between the probe and nginx: try another one.
    }
    return false;
}

void NginxServer::stop()
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();  // SIGTERM to its own pid: a fast shutdown
    // If nginx has not ended after five seconds it is killed, and the second wait collects its
    // exit.
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(2000);
    }
}

QString NginxServer::baseUrl() const
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(tls ? QStringLiteral("https") : QStringLiteral("http")).arg(listenPort);
}

// A log that cannot be opened gives an empty list, the same result as a log without requests.
QStringList NginxServer::accessLog() const
{
    QFile file(prefix.path() + QStringLiteral("/logs/access.log"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The key is written without a passphrase, so nginx can load it unattended. The address is also in
// subjectAltName, where TLS clients look for it.
bool NginxServer::makeCertificate(const QString &certificate, const QString &key)
{
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                   QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                   QStringLiteral("-keyout"), key, QStringLiteral("-out"), certificate});
    // The exit code means something only after a normal exit, hence the order of the tests.
    return openssl.waitForFinished(30000) && openssl.exitStatus() == QProcess::NormalExit && openssl.exitCode() == 0;
}
