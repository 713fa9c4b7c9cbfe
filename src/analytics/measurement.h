#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

// The measurement-protocol request of one event.
namespace analytics {

struct MeasurementContext {
    QString clientId;
    QString sessionId;
    QString language;
    QString region;
};

// Compact JSON: {"client_id":..,"events":[{"name":..,"params":{..}}]}, members in ascending key
// order; params hold the caller's strings, then integers, then the fixed members (which replace
// equally named caller parameters).
QByteArray measurementBody(const QString &eventName, const QMap<QString, QString> &strings,
                           const QMap<QString, int> &integers, const MeasurementContext &context);

// endpoint + "?api_secret=..&measurement_id=..".
QString measurementUrl(const QString &endpoint, const QString &apiSecret, const QString &measurementId);

// The URL with the value of "api_secret" replaced by "***", for the log.
QString maskedMeasurementUrl(const QString &url);

// MD5 (lower-case hex) of "<seconds since 1970>-<client id>".
QString sessionIdFor(qint64 secondsSinceEpoch, const QString &clientId);

}  // namespace analytics
