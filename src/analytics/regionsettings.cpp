/*
 * Maps the region word to analytics settings, a tracking server URL and a deployment label through
 * exact string comparisons. The functions are independent and accept different sets of words:
 * "cn2" has a tracking URL but no measurement pair, "usa" the reverse. Callers must therefore
 * expect empty results.
 */
#include "analytics/regionsettings.h"

#include <QtGlobal>

#include "core/edition.h"
#include "core/endpoints.h"
#include "buildconfig.h"

namespace analytics {

MeasurementSettings measurementSettingsFor(const QString &region)
{
    MeasurementSettings settings;
    if (region == QLatin1String("test"))
        settings = {QStringLiteral(MIROVA_GA_MEASUREMENT_ID_TEST), QStringLiteral(MIROVA_GA_API_SECRET_TEST)};
    else if (region == QLatin1String("pre"))
        settings = {QStringLiteral(MIROVA_GA_MEASUREMENT_ID_PRE), QStringLiteral(MIROVA_GA_API_SECRET_PRE)};
    else if (region == QLatin1String("cn"))
        settings = {QStringLiteral(MIROVA_GA_MEASUREMENT_ID_CN), QStringLiteral(MIROVA_GA_API_SECRET_CN)};
    else if (region == QLatin1String("usa"))
        settings = {QStringLiteral(MIROVA_GA_MEASUREMENT_ID_USA), QStringLiteral(MIROVA_GA_API_SECRET_USA)};
    else
        return settings;

    // Reached by known regions alone, so an override cannot give settings to an unknown word. Each
    // half is replaced separately: overriding just the id keeps the build's secret.
    const QString idOverride = endpoints::stagingOverride("MIROVA_GA_MEASUREMENT_ID");
    const QString secretOverride = endpoints::stagingOverride("MIROVA_GA_API_SECRET");
    if (!idOverride.isEmpty())
        settings.measurementId = idOverride;
    if (!secretOverride.isEmpty())
        settings.apiSecret = secretOverride;
    return settings;
}

QString trackingServerUrlFor(const QString &region)
{
    if (region == QLatin1String("test") || region == QLatin1String("pre"))
        return endpoints::trackingServerUrl(QStringLiteral("default"));
    if (region == QLatin1String("cn") || region == QLatin1String("cn2"))
        return endpoints::trackingServerUrl(QStringLiteral("production"));
    // "usa" ends here too.
    return QString();
}

// Unlike the lookups above, this has no empty result: "test", "pre" and unknown words all yield
// "CN".
QString deploymentLabelFor(const QString &region)
{
    return region == QLatin1String("usa") ? QStringLiteral("GLOBAL") : QStringLiteral("CN");
}

QString buildRegionWord()
{
    return edition::region();
}

}  // namespace analytics
