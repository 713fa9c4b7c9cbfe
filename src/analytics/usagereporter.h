#pragma once

#include <QMap>
#include <QString>

#include "analytics/measurementclient.h"

// The installer's usage events: each goes to the measurement-protocol client and to the
// event-tracking client; their results never change the installation.
class UsageReporter
{
public:
    // Creates the measurement-protocol client, which settles the client identity.
    UsageReporter();

    // Initialises the event-tracking client and its common properties and takes the first-install
    // flag from the client identity; once, before the first event.
    void initTracking();

    void reportEvent(const QString &name, const QMap<QString, QString> &strings,
                     const QMap<QString, int> &integers, bool flush);
    void reportDownloadResult(const QString &status, int downloadTime, int errorCode, int retry);
    void reportInstallResult(const QString &status, int installTime, int errorCode);

    MeasurementClient &measurement() { return mMeasurement; }
    bool firstInstall() const { return mFirstInstall; }
    // The install result's "install_status" is "first" when no installation of the product
    // existed before this run; the window decides it once at start, in every process alike.
    void setFirstInstall(bool first) { mFirstInstall = first; }

private:
    MeasurementClient mMeasurement;
    bool mFirstInstall = false;
};
