#include "core/endpoints.h"

#include <QUrl>
#include <QUrlQuery>
#include <QtGlobal>

#include <glog/logging.h>

#include "buildconfig.h"

namespace endpoints {

namespace {

QString fromEnvironment(const char *name)
{
    return stagingOverride(name);
}

}  // namespace

QString stagingOverride(const char *name)
{
#if MIROVA_STAGING
    return qEnvironmentVariable(name).trimmed();
#else
    // A shipped build takes its services from the build settings only: an environment value
    // that any program of the user can set must not steer an installation (least of all the
    // elevated copy's, which inherits the user's environment).
    Q_UNUSED(name);
    return QString();
#endif
}

QString installerVersion()
{
    return QStringLiteral(MIROVA_INSTALLER_VERSION);
}

QString regionWord()
{
    return QStringLiteral(MIROVA_REGION);
}

QString releaseBaseUrl(const QString &region)
{
    const QString override = fromEnvironment("MIROVA_RELEASE_URL");
    if (!override.isEmpty())
        return override;
    return QStringLiteral(MIROVA_RELEASE_URL_TEMPLATE).arg(region);
}

QString measurementEndpoint()
{
    const QString override = fromEnvironment("MIROVA_GA_URL");
    return override.isEmpty() ? QStringLiteral(MIROVA_GA_ENDPOINT) : override;
}

QString trackingServerUrl(const QString &project)
{
    QString base = fromEnvironment("MIROVA_TRACKING_URL");
    if (base.isEmpty())
        base = QStringLiteral("https://") + QStringLiteral(MIROVA_TRACKING_HOST) + QStringLiteral(MIROVA_TRACKING_PATH);
    return base + QStringLiteral("?project=") + project;
}

QString chineseWebSite()
{
    const QString override = fromEnvironment("MIROVA_WEB_URL");
    return override.isEmpty() ? QStringLiteral(MIROVA_WEB_CN) : override;
}

QString internationalWebSite()
{
    const QString override = fromEnvironment("MIROVA_WEB_URL");
    return override.isEmpty() ? QStringLiteral(MIROVA_WEB_INTL) : override;
}

TermsPages termsPages(const QString &language)
{
    const auto siteBase = [](QString base) {
        while (base.endsWith(QLatin1Char('/')))
            base.chop(1);
        return base;
    };
    if (language.contains(QLatin1String("zh-")))
        return {siteBase(chineseWebSite()) + QStringLiteral("/privacy/"),
                siteBase(chineseWebSite()) + QStringLiteral("/terms-of-use/")};
    return {siteBase(internationalWebSite()) + QStringLiteral("/privacy-policy"),
            siteBase(internationalWebSite()) + QStringLiteral("/service-agreement")};
}

void logOverrides()
{
    for (const char *name : {"MIROVA_RELEASE_URL", "MIROVA_GA_URL", "MIROVA_TRACKING_URL", "MIROVA_WEB_URL"}) {
        const QString value = fromEnvironment(name);
        if (value.isEmpty())
            continue;
        // Only scheme, host and path: an override must never bring a secret into the log.
        const QUrl url(value);
        LOG(INFO) << "staging override " << name << " : "
                  << url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toStdString();
    }
}

}  // namespace endpoints
