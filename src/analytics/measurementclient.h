#pragma once

#include <QMap>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>

// The measurement-protocol client of the installer: the client identity, the session and one
// POST per event to the collect endpoint. Sending never blocks and its result never matters to
// the installation.
class MeasurementClient : public QObject
{
    Q_OBJECT

public:
    explicit MeasurementClient(QObject *parent = nullptr);

    void SetLanguage(const QString &language);
    QString Language() const { return language; }
    QString Region() const { return region; }
    QString SessionId() const { return sessionId; }

    // Client identity, settled once per process.
    static QString GetCid();
    static bool isFirstInstall();

    void SendGaEvent(const QString &eventName, const QMap<QString, QString> &strings,
                     const QMap<QString, int> &integers);
    void PostGaEvent(const QString &url, const QByteArray &body);

private:
    // Settings chosen by the region word, and the session id.
    void InitAnalyticsConfig();

    QString measurementId;
    QString apiSecret;
    QString region;
    QString language;
    QString sessionId;
    QNetworkAccessManager network;  // one for every event of the run

    // The most of an answer that is read (and discarded) before its transfer is abandoned.
    static constexpr qint64 kMaxAnswerBytes = 64 * 1024;
};
