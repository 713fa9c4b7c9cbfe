// Drives the download coordinator headless for the benchmarks: one DownloadLatestInstaller run
// against the release service named by MIROVA_RELEASE_URL into a given Downloads folder, or one
// md5::ofFile of a file, or a download that is dropped and retried. Prints one line of "key=value"
// figures for bench/download_bench.sh.
//
//   download_bench download <downloads-folder>
//   download_bench md5 <file>
//   download_bench resume <downloads-folder> <flag-file>
//
// resume: the first attempt prints "reached=<percent>" once the progress passes 80 % (the script
// then stops the server, which drops the parts' connections, and starts it again), and fails;
// once <flag-file> exists (the server is back) the same coordinator runs the second attempt, the
// user's Retry, and the figures are those of that attempt.

#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <cstdio>

#include <glog/logging.h>

#include "core/md5.h"
#include "download/httphelper.h"
#include "platform/fake/fakeplatform.h"

namespace {

// Runs the event loop until the attempt just started has signalled its outcome (the coordinator
// works from the event loop: DownloadLatestInstaller only starts the attempt).
void waitForOutcome(HttpHelper &helper)
{
    QEventLoop loop;
    QObject::connect(&helper, &HttpHelper::FileDownloadFinished, &loop, &QEventLoop::quit);
    QObject::connect(&helper, &HttpHelper::DownloadFail, &loop, &QEventLoop::quit);
    loop.exec();
}

long peakRssKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

int runDownload(const QString &downloads)
{
    platform::FakePlatform fake;
    fake.knownFolders[platform::KnownFolder::Downloads] = downloads.toStdString();
    platform::setInstance(&fake);

    HttpHelper helper;
    int outcome = 1;
    int failCode = 0;
    QObject::connect(&helper, &HttpHelper::FileDownloadFinished, [&outcome](const DownloadedPackage &) { outcome = 0; });
    QObject::connect(&helper, &HttpHelper::DownloadFail, [&outcome, &failCode](const failure::Failure &failure) {
        outcome = 2;
        failCode = failure.code;
    });

    // How late a 50 ms timer on this (the GUI) thread fires while the parts transfer. The check
    // after the last chunk (the rest of the digest, the last record's sync) runs off this thread;
    // its duration is reported apart (md5_block_ms, the name kept for earlier result files).
    QTimer ticker;
    ticker.setInterval(50);
    ticker.setTimerType(Qt::PreciseTimer);  // a coarse timer may fire up to 5 % late by itself
    QElapsedTimer sinceTick;
    qint64 worstLateMs = 0;
    QObject::connect(&ticker, &QTimer::timeout, [&]() {
        worstLateMs = qMax(worstLateMs, sinceTick.restart() - 50);
    });

    QElapsedTimer clock;
    // The transfer phase ends with the last chunk; the MD5 check of the whole file follows it.
    qint64 lastChunkMs = 0;
    qint64 worstLateTransferMs = 0;
    qint64 ticks = 0;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks]() { ++ticks; });
    QObject::connect(&helper, &HttpHelper::DownloadProgress,
                     [&clock, &lastChunkMs, &worstLateTransferMs, &worstLateMs](float, int) {
                         lastChunkMs = clock.elapsed();
                         worstLateTransferMs = worstLateMs;
                     });
    clock.start();
    sinceTick.start();
    ticker.start();
    helper.DownloadLatestInstaller();
    waitForOutcome(helper);
    const qint64 elapsedMs = clock.elapsed();
    ticker.stop();

    std::printf("outcome=%s fail_code=%d seconds=%.3f transfer_seconds=%.3f peak_rss_kib=%ld "
                "worst_timer_late_ms=%lld ticks=%lld md5_block_ms=%lld\n",
                outcome == 0 ? "finished" : outcome == 2 ? "failed" : "none", failCode, elapsedMs / 1000.0,
                lastChunkMs / 1000.0, peakRssKiB(), static_cast<long long>(worstLateTransferMs),
                static_cast<long long>(ticks), static_cast<long long>(elapsedMs - lastChunkMs));
    platform::setInstance(nullptr);
    return outcome;
}

int runResume(const QString &downloads, const QString &flag)
{
    platform::FakePlatform fake;
    fake.knownFolders[platform::KnownFolder::Downloads] = downloads.toStdString();
    platform::setInstance(&fake);

    HttpHelper helper;
    int outcome = 1;
    QObject::connect(&helper, &HttpHelper::FileDownloadFinished, [&outcome](const DownloadedPackage &) { outcome = 0; });
    QObject::connect(&helper, &HttpHelper::DownloadFail, [&outcome](const failure::Failure &) { outcome = 2; });
    bool announced = false;
    bool retrying = false;
    int firstPercent = -1;  // the second attempt's first report: where its bar starts
    qint64 lastChunkMs = 0;
    QElapsedTimer clock;
    QObject::connect(&helper, &HttpHelper::DownloadProgress, [&](float, int percent) {
        if (!announced && percent >= 80) {
            announced = true;
            std::printf("reached=%d\n", percent);
            std::fflush(stdout);
        }
        if (retrying && firstPercent < 0)
            firstPercent = percent;
        lastChunkMs = clock.elapsed();
    });

    clock.start();
    helper.DownloadLatestInstaller();
    waitForOutcome(helper);
    const double firstSeconds = clock.elapsed() / 1000.0;
    if (outcome != 2) {
        std::printf("outcome=%s first_seconds=%.3f (the first attempt was not dropped)\n",
                    outcome == 0 ? "finished" : "none", firstSeconds);
        platform::setInstance(nullptr);
        return 1;
    }
    while (!QFile::exists(flag))
        QThread::msleep(20);

    clock.restart();
    lastChunkMs = 0;
    retrying = true;
    helper.DownloadLatestInstaller();
    waitForOutcome(helper);
    const qint64 retryMs = clock.elapsed();
    std::printf("outcome=%s first_seconds=%.3f retry_seconds=%.3f retry_transfer_seconds=%.3f "
                "retry_starts_at_percent=%d peak_rss_kib=%ld\n",
                outcome == 0 ? "finished" : "failed", firstSeconds, retryMs / 1000.0, lastChunkMs / 1000.0,
                firstPercent, peakRssKiB());
    platform::setInstance(nullptr);
    return outcome;
}

int runMd5(const QString &path)
{
    QElapsedTimer clock;
    clock.start();
    const QString md5 = md5::ofFile(path);
    std::printf("md5=%s seconds=%.3f\n", qPrintable(md5), clock.elapsed() / 1000.0);
    return md5.isEmpty() ? 1 : 0;
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3 && !(args.size() == 4 && args.at(1) == QLatin1String("resume"))) {
        std::fprintf(stderr, "usage: download_bench download <downloads-folder> | md5 <file> | "
                             "resume <downloads-folder> <flag-file>\n");
        return 64;
    }
    // The product's file log, as the installer writes it (per-chunk lines included).
    const QByteArray logDir = qgetenv("BENCH_LOG_DIR");
    FLAGS_logtostderr = logDir.isEmpty();
    FLAGS_stderrthreshold = google::GLOG_FATAL;
    if (logDir.isEmpty())
        FLAGS_minloglevel = google::GLOG_FATAL;  // no file log asked for: measure without one
    google::InitGoogleLogging("download_bench");
    if (!logDir.isEmpty())
        google::SetLogDestination(google::GLOG_INFO, (logDir + "/download_bench_").constData());

    if (args.at(1) == QLatin1String("download"))
        return runDownload(args.at(2));
    if (args.at(1) == QLatin1String("md5"))
        return runMd5(args.at(2));
    if (args.at(1) == QLatin1String("resume"))
        return runResume(args.at(2), args.at(3));
    return 64;
}
