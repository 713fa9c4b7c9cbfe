/*
 * Builds the pieces of a measurement request as plain values; nothing is sent or stored here. The
 * session id is a hash of a time and the client id, and reaches the body through the context. The
 * URL carries the secret in its query, so a masked copy exists for logging.
 */
#include "analytics/measurement.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

#include "core/endpoints.h"

namespace analytics {

QByteArray measurementBody(const QString &eventName, const QMap<QString, QString> &strings,
                           const QMap<QString, int> &integers, const MeasurementContext &context)
{
    QJsonObject params;
    for (auto it = strings.cbegin(); it != strings.cend(); ++it)
        params.insert(it.key(), it.value());
    for (auto it = integers.cbegin(); it != integers.cend(); ++it)
        params.insert(it.key(), it.value());
    // Inserted after the caller's maps because QJsonObject::insert replaces an existing key, so a
    // caller's "session_id" cannot displace the real one.
    params.insert(QStringLiteral("engagement_time_msec"), QStringLiteral("1"));
    params.insert(QStringLiteral("session_id"), context.sessionId);
    params.insert(QStringLiteral("version"), endpoints::installerVersion());
    params.insert(QStringLiteral("local_language"), context.language);
    params.insert(QStringLiteral("pro_type"), 0);
    params.insert(QStringLiteral("user_login_identity"), 0);
    // Exactly one team key is added here; any region other than "usa", even an empty one, gets the
    // "cn" key.
    if (context.region == QLatin1String("usa"))
        params.insert(QStringLiteral("global_team_id"), 0);
    else
        params.insert(QStringLiteral("cn_team_id"), 0);

    QJsonObject event;
    event.insert(QStringLiteral("name"), eventName);
    event.insert(QStringLiteral("params"), params);

    QJsonObject document;
    document.insert(QStringLiteral("client_id"), context.clientId);
    document.insert(QStringLiteral("events"), QJsonArray{event});
    return QJsonDocument(document).toJson(QJsonDocument::Compact);
}

// Both values go through a single two-argument arg() call: chained calls would take the "%2" of an
// encoded "%26" in the secret for a placeholder.
QString measurementUrl(const QString &endpoint, const QString &apiSecret, const QString &measurementId)
{
    // The values are URL-safe by their alphabet; encoding keeps a stray character from changing
    // the query.
    return endpoint + QStringLiteral("?api_secret=%1&measurement_id=%2")
                          .arg(QString::fromLatin1(QUrl::toPercentEncoding(apiSecret)),
                               QString::fromLatin1(QUrl::toPercentEncoding(measurementId)));
}

QString maskedMeasurementUrl(const QString &url)
{
    // The value ends at "&" or "#", so "?api_secret=abc&measurement_id=x" becomes
    // "?api_secret=***&measurement_id=x". An "&" inside the secret was encoded by measurementUrl
    // and cannot end the match early.
    static const QRegularExpression secret(QStringLiteral("([?&]api_secret=)[^&#]*"));
    return QString(url).replace(secret, QStringLiteral("\\1***"));
}

// The same second and client id give the same session id.
QString sessionIdFor(qint64 secondsSinceEpoch, const QString &clientId)
{
    const QByteArray text = (QString::number(secondsSinceEpoch) + QLatin1Char('-') + clientId).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex());
}

}  // namespace analytics
