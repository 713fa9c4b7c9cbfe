#pragma once

#include <QMap>
#include <QObject>
#include <QString>

// The measurement-protocol client of the installer: the client identity, the session and one
// POST per event to the collect endpoint. The events of the process leave one after another in
// the order they were sent (measurementsender.h). Sending never blocks and its result never
// matters to the installation.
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
};
