// A run's events reported the way the window reports them, then the end the installer takes
// (endProcessNow), without the event loop running in between: what the analytics clients do on
// their own is all that can reach the collector. The end-of-run checks of the measurement test run
// it with MIROVA_GA_URL and MIROVA_TRACKING_URL pointing at the collector.
#include <QCoreApplication>

#include "analytics/usagereporter.h"
#include "core/processend.h"

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    UsageReporter reporter;
    reporter.measurement().SetLanguage(QStringLiteral("en-US"));
    reporter.initTracking();
    reporter.reportEvent(QStringLiteral("A_setup_open"), {}, {}, true);
    reporter.reportEvent(QStringLiteral("A_installer_download_start_click"), {}, {}, false);
    // The user closes the window: the last event, then the process ends at once.
    reporter.reportDownloadResult(QStringLiteral("cancel"), 0, 0, 0);
    endProcessNow(0);
}
