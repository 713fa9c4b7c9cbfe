/*
 * Measures how long the event loop is blocked, by noting how late a short repeating timer fires.
 * Signals from the install run and the downloader split the time into phases. Each phase change
 * logs the worst delay of the phase that ends, then starts the count afresh.
 */
#include "window/stallprobe.h"

#include <glog/logging.h>

#include "core/endpoints.h"
#include "download/httphelper.h"
#include "install/installrun.h"

namespace {
constexpr int kTickMs = 10;
constexpr qint64 kReportedStallMs = 50;
}  // namespace

bool StallProbe::enabled()
{
    return endpoints::stagingOverride("MIROVA_STALL_PROBE") == QLatin1String("1");
}

StallProbe::StallProbe(InstallRun &run, HttpHelper &downloader, QObject *parent)
    : QObject(parent)
{
    connect(&run, &InstallRun::runStarted, this, [this] { enterPhase("download"); });
    connect(&downloader, &HttpHelper::FileDownloadFinished, this, [this] { enterPhase("unpack"); });
    connect(&downloader, &HttpHelper::DownloadFail, this, [this] { enterPhase("download failed"); });
    connect(&run, &InstallRun::installing, this, [this] { enterPhase("extraction"); });
    connect(&run, &InstallRun::registering, this, [this] { enterPhase("registration"); });
    connect(&run, &InstallRun::finished, this, [this] { enterPhase("finished"); });
    mTimer.setTimerType(Qt::PreciseTimer);
    mTimer.setInterval(kTickMs);
    connect(&mTimer, &QTimer::timeout, this, &StallProbe::tick);
    // The clocks start before the timer, so the first tick has a valid start to measure from.
    mSinceTick.start();
    mSincePhase.start();
    mTimer.start();
    LOG(INFO) << "gui stall probe: on";
}

void StallProbe::tick()
{
    // A 75 ms gap is 65 ms late and is logged; a 55 ms gap is 45 ms late and can only raise the
    // worst value. A call from enterPhase 3 ms after a tick gives -7, which is not logged.
    const qint64 lateMs = mSinceTick.restart() - kTickMs;
    if (lateMs > mWorstMs)
        mWorstMs = lateMs;
    if (lateMs > kReportedStallMs)
        LOG(INFO) << "gui stall: " << lateMs << " ms in phase " << mPhase;
}

void StallProbe::enterPhase(const char *phase)
{
    // What the thread did since the last tick belongs to the phase that ends here.
    tick();
    LOG(INFO) << "gui stall probe: phase " << mPhase << " worst " << mWorstMs << " ms over "
              << mSincePhase.elapsed() << " ms";
    mPhase = phase;
    mWorstMs = 0;
    mSincePhase.restart();
}
