#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// nginx serving a folder on 127.0.0.1, on a port picked at start, with its whole prefix (config,
// logs, temporary folders) in a temporary folder. It runs as one process in the foreground, so it
// needs no user switch when the tests run as root, and it is stopped by its process id.
class NginxServer
{
public:
    ~NginxServer() { stop(); }

    // Serves `root`; with a certificate and key, over TLS; `directives` go into the server block
    // as they are (a redirecting location, say). False (and `error()`) when it did not come up.
    bool start(const QString &root, const QString &certificate = QString(), const QString &key = QString(),
               const QString &directives = QString());
    void stop();
    quint16 port() const { return listenPort; }
    QString baseUrl() const;
    // Lines of the access log: "<range header> <status> <bytes sent>".
    QStringList accessLog() const;
    QString error() const { return lastError; }

    // A self-signed certificate for 127.0.0.1 made with the openssl program.
    static bool makeCertificate(const QString &certificate, const QString &key);

private:
    QTemporaryDir prefix;
    QProcess process;
    quint16 listenPort = 0;
    bool tls = false;
    QString lastError;
};
