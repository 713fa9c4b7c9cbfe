#pragma once

// Shared fixture pieces of the download tests: a file log in the test's temporary folder, a fake
// platform whose Downloads folder is a fresh temporary folder, and one coordinator run with every
// signal recorded.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QList>
#include <QSignalSpy>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <glog/logging.h>

#include "core/failure.h"
#include "download/httphelper.h"
#include "platform/fake/fakeplatform.h"

namespace downloadtest {

// glog into a file under the test's TMPDIR: the per-chunk lines stay out of the test output.
inline QString initFileLog(const char *program)
{
    static QString logPrefix;
    if (logPrefix.isEmpty()) {
        logPrefix = QDir::tempPath() + QStringLiteral("/") + QString::fromLatin1(program) + QStringLiteral("_");
        FLAGS_logtostderr = false;
        FLAGS_alsologtostderr = false;
        FLAGS_stderrthreshold = google::GLOG_FATAL;
        google::InitGoogleLogging(program);
        google::SetLogDestination(google::GLOG_INFO, logPrefix.toLocal8Bit().constData());
    }
    return logPrefix;
}

// Everything the file log holds so far (flushed first).
inline QString fileLogText()
{
    google::FlushLogFiles(google::GLOG_INFO);
    QString text;
    const QDir folder(QDir::tempPath());
    for (const QString &name : folder.entryList({QStringLiteral("*INFO*")}, QDir::Files)) {
        QFile file(folder.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(file.readAll());
    }
    return text;
}

// A fake platform whose Downloads folder is a fresh temporary folder.
struct DownloadsFolder {
    QTemporaryDir folder;
    platform::FakePlatform fake;

    DownloadsFolder()
    {
        fake.knownFolders[platform::KnownFolder::Downloads] = folder.path().toStdString();
        platform::setInstance(&fake);
    }
    ~DownloadsFolder() { platform::setInstance(nullptr); }
    QString path(const QString &name) const { return folder.path() + QLatin1Char('/') + name; }
};

// The signals of one DownloadLatestInstaller call.
struct Run {
    QList<int> fails;  // the failures' analytics codes
    QList<failure::Failure> failures;
    QList<int> finished;  // the packages' seconds
    QList<DownloadedPackage> packages;
    QStringList paths;
    QList<int> percents;
    // Signals of the coordinator that arrived inside DownloadLatestInstaller itself: the call
    // only starts the attempt, so there must be none.
    int signalsInsideCall = 0;
    int outcomes() const { return fails.size() + finished.size(); }
};

// Runs one download until its outcome has been signalled and then lets the event loop go on for
// `settleMs`, so that a late second outcome signal would be caught too. Every run checks that
// nothing was signalled inside the call.
inline Run runDownload(HttpHelper &helper, int settleMs = 200)
{
    Run run;
    QObject context;
    bool insideCall = false;
    const auto note = [&run, &insideCall] { run.signalsInsideCall += insideCall ? 1 : 0; };
    QObject::connect(&helper, &HttpHelper::DownloadFail, &context, [&run, note](const failure::Failure &failure) {
        note();
        run.fails << failure.code;
        run.failures << failure;
    });
    QObject::connect(&helper, &HttpHelper::FileDownloadFinished, &context, [&run, note](const DownloadedPackage &package) {
        note();
        run.finished << package.seconds;
        run.packages << package;
    });
    QObject::connect(&helper, &HttpHelper::InstallerPath, &context, [&run, note](const QString &path) {
        note();
        run.paths << path;
    });
    QObject::connect(&helper, &HttpHelper::DownloadProgress, &context, [&run, note](float, int percent) {
        note();
        run.percents << percent;
    });
    QObject::connect(&helper, &HttpHelper::PartFileComplete, &context, note);
    QObject::connect(&helper, &HttpHelper::PartFileChecked, &context, note);
    insideCall = true;
    helper.DownloadLatestInstaller();
    insideCall = false;
    // A generous cap only: a run that never ends shows as no outcome.
    const bool ended = QTest::qWaitFor([&run] { return run.outcomes() > 0; }, 600000);
    Q_UNUSED(ended)
    QTest::qWait(settleMs);
    QTest::qVerify(run.signalsInsideCall == 0, "run.signalsInsideCall == 0",
                   "the coordinator signalled inside DownloadLatestInstaller", __FILE__, __LINE__);
    return run;
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// Deterministic bytes that differ at every offset, so that a byte at a wrong offset shows.
inline QByteArray patternBytes(int size, quint32 seed = 7)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 x = seed;
    for (int i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        bytes[i] = char(x >> 24);
    }
    return bytes;
}

}  // namespace downloadtest
