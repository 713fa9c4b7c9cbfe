#include "analytics/usagereporter.h"

#include <QDebug>

#include <algorithm>
#include <chrono>

#include <glog/logging.h>

#include "analytics/event_tracking/backgroundflush.h"
#include "analytics/event_tracking/client.h"
#include "analytics/measurementsender.h"
#include "analytics/regionsettings.h"
#include "core/endpoints.h"
#include "core/processend.h"

UsageReporter::UsageReporter() = default;

void UsageReporter::initTracking()
{
    qDebug() << "initTracking";
    mFirstInstall = MeasurementClient::isFirstInstall();
    const std::string clientId = MeasurementClient::GetCid().toStdString();

    const QString region = analytics::buildRegionWord();
    const QString env = analytics::deploymentLabelFor(region);
    qDebug() << "region:" << region;
    const QString serverUrl = analytics::trackingServerUrlFor(region);

    // With an empty client id the client is not created and this back end stays silent.
    event_tracking::Initialise(std::string(), serverUrl.toStdString(), clientId, false, 200);
    // The process ends right after its last events (cancel, install result): their sends get
    // the time of one send to arrive, as when they ran on the GUI thread. Both back ends send on
    // threads of their own, so they share that time.
    static bool waitsAtEnd = false;
    if (!waitsAtEnd) {
        waitsAtEnd = true;
        runAtProcessEnd([] {
            using namespace std::chrono;
            const steady_clock::time_point deadline = steady_clock::now() + milliseconds(3500);
            if (!measurement_sender::WaitUntilDelivered(milliseconds(3500)))
                LOG(INFO) << "measurement: events were still waiting to leave when the process ended";
            const auto left = std::max(milliseconds(0), duration_cast<milliseconds>(deadline - steady_clock::now()));
            if (!event_tracking::WaitForBackgroundFlushes(left))
                LOG(INFO) << "event tracking: the last send had not ended when the process ended";
        });
    }

    event_tracking::PropertySet common;
    common.SetString("cid", clientId);
    common.SetString("installer_version", endpoints::installerVersion().toStdString());
    common.SetString("env", env.toStdString());
    common.SetString("platform_type", "Mirova Render");
    event_tracking::RegisterCommonProperties(common);
}

void UsageReporter::reportEvent(const QString &name, const QMap<QString, QString> &strings,
                             const QMap<QString, int> &integers, bool flush)
{
    mMeasurement.SendGaEvent(name, strings, integers);

    event_tracking::PropertySet properties;
    for (auto it = strings.cbegin(); it != strings.cend(); ++it)
        properties.SetString(it.key().toStdString(), it.value().toStdString());
    for (auto it = integers.cbegin(); it != integers.cend(); ++it)
        properties.SetInteger(it.key().toStdString(), static_cast<std::int32_t>(it.value()));
    event_tracking::Track(name.toStdString(), properties);

    // Sent by the tracking client's own thread: a service that does not answer costs the window
    // nothing (the send waits up to its limit there).
    if (flush)
        event_tracking::FlushInBackground();
}

void UsageReporter::reportDownloadResult(const QString &status, int downloadTime, int errorCode, int retry)
{
    const QMap<QString, QString> strings{{QStringLiteral("status"), status}};
    const QMap<QString, int> integers{{QStringLiteral("download_time"), downloadTime},
                                      {QStringLiteral("error_code"), errorCode},
                                      {QStringLiteral("retry"), retry}};
    reportEvent(QStringLiteral("A_installer_download_result"), strings, integers, true);
}

void UsageReporter::reportInstallResult(const QString &status, int installTime, int errorCode)
{
    const QString installStatus = mFirstInstall ? QStringLiteral("first") : QStringLiteral("reinstall");
    const QMap<QString, QString> strings{{QStringLiteral("status"), status},
                                         {QStringLiteral("install_status"), installStatus}};
    const QMap<QString, int> integers{{QStringLiteral("install_time"), installTime},
                                      {QStringLiteral("error_code"), errorCode}};
    reportEvent(QStringLiteral("A_installer_install_result"), strings, integers, true);
}
