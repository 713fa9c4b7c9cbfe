#pragma once

#include <QString>

// Service endpoints: build settings, each of which a staging run can override from the
// environment (read once at start, logged when active). Only staging builds read the overrides.
namespace endpoints {

QString installerVersion();    // "2.6.1.0498"
QString regionWord();          // the build's region word, as built ("CN")

// Release service base URL for a region word: MIROVA_RELEASE_URL when set, else the
// build template with %1 replaced by the region word.
QString releaseBaseUrl(const QString &region);
// Measurement-protocol collect endpoint (MIROVA_GA_URL overrides).
QString measurementEndpoint();
// Event-tracking server URL for a project ("default", "production"): MIROVA_TRACKING_URL
// overrides the scheme, host and path; the "?project=" query is kept.
QString trackingServerUrl(const QString &project);
// Web-site bases for the links (MIROVA_WEB_URL overrides both).
QString chineseWebSite();
QString internationalWebSite();

// The pages of the terms a person accepts before installing: the privacy policy and the service
// agreement, on the Chinese site for a Chinese interface language ("zh-..."), else on the
// international one.
struct TermsPages {
    QString privacyPolicy;
    QString serviceAgreement;
};
TermsPages termsPages(const QString &language);

// The environment value NAME in staging builds (MIROVA_STAGING), always empty in shipped ones.
QString stagingOverride(const char *name);

// Log each active override once (called by the entry after logging is up).
void logOverrides();

}  // namespace endpoints
