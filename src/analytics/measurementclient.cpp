#include "analytics/measurementclient.h"

#include <QDateTime>
#include <QDebug>
#include <QNetworkRequest>
#include <QUrl>

#include <glog/logging.h>

#include "analytics/clientid.h"
#include "analytics/measurement.h"
#include "analytics/measurementsender.h"
#include "analytics/regionsettings.h"
#include "core/endpoints.h"

namespace {

// Settled once per process by the first GetCid that finds or makes a non-empty id.
struct ClientIdCache {
    QString id;
    bool createdThisRun = false;
};

ClientIdCache &clientIdCache()
{
    static ClientIdCache cache;
    return cache;
}

}  // namespace

MeasurementClient::MeasurementClient(QObject *parent)
    : QObject(parent)
    , region(analytics::buildRegionWord())
{
    InitAnalyticsConfig();
}

void MeasurementClient::SetLanguage(const QString &l)
{
    language = l;
}

void MeasurementClient::InitAnalyticsConfig()
{
    const analytics::MeasurementSettings settings = analytics::measurementSettingsFor(region);
    measurementId = settings.measurementId;
    apiSecret = settings.apiSecret;
    sessionId = analytics::sessionIdFor(QDateTime::currentSecsSinceEpoch(), GetCid());
}

QString MeasurementClient::GetCid()
{
    ClientIdCache &cache = clientIdCache();
    if (!cache.id.isEmpty()) {
        qDebug() << "GetCid: " << cache.id;
        return cache.id;
    }
    const client_identity::Outcome outcome = client_identity::settle(client_identity::processLauncherFolder());
    cache.id = outcome.id;
    cache.createdThisRun = outcome.created;
    qDebug() << "cid: " << cache.id;
    return cache.id;
}

// A first installation is a run that created the client id (the registry's "Zuerst" records the
// same). Asking whether "CID" is empty would almost always say no, because GetCid has already
// stored the id by the time the window asks.
bool MeasurementClient::isFirstInstall()
{
    GetCid();
    const bool first = clientIdCache().createdThisRun;
    qDebug() << "isFirstInstall cid : " << client_identity::registryClientId() << " created this run: " << first;
    return first;
}

void MeasurementClient::SendGaEvent(const QString &eventName, const QMap<QString, QString> &strings,
                             const QMap<QString, int> &integers)
{
    const QString url = analytics::measurementUrl(endpoints::measurementEndpoint(), apiSecret, measurementId);
    const analytics::MeasurementContext context{GetCid(), sessionId, language, region};
    PostGaEvent(url, analytics::measurementBody(eventName, strings, integers, context));
}

void MeasurementClient::PostGaEvent(const QString &url, const QByteArray &body)
{
    QNetworkRequest request(QUrl(url, QUrl::TolerantMode));
    // Redirects are followed, but never from https to http: the query carries the API secret.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("installerVersion", endpoints::installerVersion().toUtf8());

    LOG(INFO) << "send ga: " << body.toStdString();
    LOG(INFO) << "send url: " << analytics::maskedMeasurementUrl(url).toStdString();

    measurement_sender::Post(request, body);
}
