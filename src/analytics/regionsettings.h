#pragma once

#include <QString>

// What the region word decides for the two analytics back ends.
namespace analytics {

struct MeasurementSettings {
    QString measurementId;
    QString apiSecret;
};

// The build's pair for "test", "pre", "cn" or "usa" (compared case-sensitively); empty for any
// other word. MIROVA_GA_MEASUREMENT_ID / MIROVA_GA_API_SECRET replace a known region's pair in
// staging runs.
MeasurementSettings measurementSettingsFor(const QString &region);

// Event-tracking server URL: project "default" for "test" and "pre", "production" for "cn" and
// "cn2", empty for any other word.
QString trackingServerUrlFor(const QString &region);

// Deployment label: "GLOBAL" for "usa", otherwise "CN".
QString deploymentLabelFor(const QString &region);

// The build's region word, lower-cased and trimmed ("cn" in the shipped build).
QString buildRegionWord();

}  // namespace analytics
