// Drives the download coordinator headless for the benchmarks: one DownloadLatestInstaller run
// against the release service named by MIROVA_RELEASE_URL into a given Downloads folder, or one
// FileMd5 of a file. Prints one line of "key=value" figures for bench/download_bench.sh.
//
//   download_bench download <downloads-folder>
//   download_bench md5 <file>

#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>

#include <glog/logging.h>

#include "download/httphelper.h"
#include "platform/fake/fakeplatform.h"

namespace {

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
    QObject::connect(&helper, &HttpHelper::FileDownloadFinished, [&outcome](int) { outcome = 0; });
    QObject::connect(&helper, &HttpHelper::DownloadFail, [&outcome, &failCode](int code) {
        outcome = 2;
        failCode = code;
    });

    // How late a 50 ms timer on this (the GUI) thread fires while the parts transfer. The MD5
    // check of the finished file then blocks the thread as the installer requires; it is reported
    // apart (md5_block_ms), not as lateness of the transfer.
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

int runMd5(const QString &path)
{
    QElapsedTimer clock;
    clock.start();
    const QString md5 = FileMd5(path);
    std::printf("md5=%s seconds=%.3f\n", qPrintable(md5), clock.elapsed() / 1000.0);
    return md5.isEmpty() ? 1 : 0;
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: download_bench download <downloads-folder> | md5 <file>\n");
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
    return 64;
}
