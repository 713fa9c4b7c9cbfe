#pragma once

// Runs tools/collector/collector.py on a loopback port for one test and reads what it stored.

#include <QByteArray>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>

// The peak resident memory of this process so far (VmHWM), in bytes; -1 when unknown.
inline qint64 peakResidentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;  // "VmHWM:  1234 kB"
    }
    return -1;
}

// Starts the peak anew from the current resident memory, where the kernel offers it; otherwise
// the peak goes on counting from the start of the process.
inline void resetPeakResident()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    if (clearRefs.open(QIODevice::WriteOnly))
        clearRefs.write("5");
}

class CollectorProcess {
public:
    // Starts the collector; false (with a test failure message) when it does not come up.
    // With a certificate and key (PEM files) it serves https instead of http.
    bool start(const QString &tlsCert = QString(), const QString &tlsKey = QString())
    {
        if (!folder.isValid())
            return false;
        QStringList arguments{QStringLiteral(COLLECTOR_SCRIPT), QStringLiteral("--port"), QStringLiteral("0"),
                              QStringLiteral("--quiet"), QStringLiteral("--out"), eventsPath(),
                              QStringLiteral("--bodies"), bodiesPath(), QStringLiteral("--answers"), answersPath()};
        if (!tlsCert.isEmpty()) {
            arguments << QStringLiteral("--tls-cert") << tlsCert << QStringLiteral("--tls-key") << tlsKey;
            scheme = QStringLiteral("https");
        }
        process.setProgram(QStringLiteral("python3"));
        process.setArguments(arguments);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start();
        if (!process.waitForStarted(10000))
            return false;
        QByteArray line;
        QElapsedTimer clock;
        clock.start();
        while (!line.contains('\n') && clock.elapsed() < 15000) {
            process.waitForReadyRead(500);
            line += process.readAllStandardOutput();
        }
        const QByteArray prefix("collector port ");
        if (!line.startsWith(prefix))
            return false;
        port = line.mid(prefix.size()).trimmed().toInt();
        return port > 0;
    }

    ~CollectorProcess()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(5000)) {
                process.kill();
                process.waitForFinished(5000);
            }
        }
    }

    QString baseUrl() const { return QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(port); }
    QString eventsPath() const { return folder.filePath(QStringLiteral("events.jsonl")); }
    QString bodiesPath() const { return folder.filePath(QStringLiteral("bodies.jsonl")); }
    QString answersPath() const { return folder.filePath(QStringLiteral("answers.jsonl")); }

    QList<QJsonObject> events() const { return readLines(eventsPath()); }
    QList<QJsonObject> bodies() const { return readLines(bodiesPath()); }
    QList<QJsonObject> eventsOf(const QString &backend) const
    {
        QList<QJsonObject> found;
        for (const QJsonObject &line : events())
            if (line.value(QStringLiteral("backend")).toString() == backend)
                found.append(line);
        return found;
    }

    // Waits (processing Qt events, so that asynchronous posts leave) until `count` events of the
    // backend arrived; returns what arrived.
    QList<QJsonObject> waitForEvents(const QString &backend, int count, int timeoutMs = 15000) const
    {
        QElapsedTimer clock;
        clock.start();
        QList<QJsonObject> found = eventsOf(backend);
        while (found.size() < count && clock.elapsed() < timeoutMs) {
            QTest::qWait(50);
            found = eventsOf(backend);
        }
        return found;
    }

    // The endless answers (control "tracking_endless", "measurement_endless") that have ended, with
    // the bytes the collector sent; waits (processing Qt events) up to timeoutMs for the first, and
    // gives up early once this process's peak memory passes memoryBound (a client that keeps the
    // answer would otherwise fill the machine's memory while the test waits).
    QList<QJsonObject> waitForEndedAnswers(int timeoutMs, qint64 memoryBound) const
    {
        QElapsedTimer clock;
        clock.start();
        QList<QJsonObject> found = readLines(answersPath());
        while (found.isEmpty() && clock.elapsed() < timeoutMs && peakResidentBytes() < memoryBound) {
            QTest::qWait(50);
            found = readLines(answersPath());
        }
        return found;
    }

    // Sets the collector's fault injection (tools/collector/collector.py, "/__control").
    void control(const QJsonObject &settings) const
    {
        QNetworkAccessManager manager;
        QNetworkRequest request(QUrl(baseUrl() + QStringLiteral("/__control")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        QNetworkReply *reply = manager.post(request, QJsonDocument(settings).toJson(QJsonDocument::Compact));
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        QVERIFY2(reply->error() == QNetworkReply::NoError, qPrintable(reply->errorString()));
        reply->deleteLater();
    }

    int port = 0;
    QString scheme = QStringLiteral("http");

private:
    static QList<QJsonObject> readLines(const QString &path)
    {
        QList<QJsonObject> lines;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return lines;
        for (const QByteArray &line : file.readAll().split('\n'))
            if (!line.trimmed().isEmpty())
                lines.append(QJsonDocument::fromJson(line).object());
        return lines;
    }

    QTemporaryDir folder;
    QProcess process;
};
