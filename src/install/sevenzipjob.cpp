/*
 * Runs a 7-Zip extraction as a child process and turns its output into signals. Standard output
 * passes through mProgress to `progress`, while error output is logged and gathered in mErrors for
 * the outcome. start() sets mRunning; end(), the failed-start handler and stop() clear it.
 */
#include "install/sevenzipjob.h"

#include <QTimer>

#include <glog/logging.h>

namespace {
constexpr int kErrorLimit = 64 * 1024;
}

SevenZipJob::SevenZipJob(const QString &tool, QObject *parent)
    : QObject(parent)
    , mTool(tool)
{
    qRegisterMetaType<ExtractionOutcome>();
    connect(&mProcess, &QProcess::readyReadStandardOutput, this, [this] {
        if (const std::optional<int> percent = mProgress.feed(mProcess.readAllStandardOutput()))
            emit progress(*percent);
    });
    connect(&mProcess, &QProcess::readyReadStandardError, this, [this] {
        const QByteArray chunk = mProcess.readAllStandardError();
        // With 65,530 bytes held, a 100-byte chunk adds only 6; the log below still gets the whole
        // chunk.
        if (mErrors.size() < kErrorLimit)
            mErrors += chunk.left(kErrorLimit - mErrors.size());
        for (const QByteArray &line : chunk.split('\n')) {
            if (!line.trimmed().isEmpty())
                LOG(INFO) << "7z: " << line.trimmed().toStdString();
        }
    });
    connect(&mProcess, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this](int exitCode, QProcess::ExitStatus status) {
                mErrors += mProcess.readAllStandardError().left(qMax(0, kErrorLimit - mErrors.size()));
                end({true, status == QProcess::CrashExit, exitCode, QString::fromUtf8(mErrors), mProcess.errorString()});
            });
    // A program that cannot start sends no finished signal: without this the run would wait for ever.
    connect(&mProcess, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // A crash is also followed by QProcess::finished, so only a failed start is reported here.
        if (error != QProcess::FailedToStart || !mRunning)
            return;
        // Queued: the failure may be noticed inside start(), and a job never ends inside it.
        mRunning = false;
        QTimer::singleShot(0, this, [this] { emit finished({false, false, -1, QString(), mProcess.errorString()}); });
    });
}

SevenZipJob::~SevenZipJob()
{
    // mErrors and mProgress are destroyed before mProcess, so its handlers must be disconnected by
    // then.
    stop();
}

void SevenZipJob::start(const QString &archive, const QString &outputFolder)
{
    mErrors.clear();
    // Set before the launch: the error handler ignores a failed start while this is false.
    mRunning = true;
    // Input closed: 7-Zip must never wait for an answer.
    mProcess.start(mTool, sevenzip::extractArguments(archive, outputFolder), QIODevice::ReadWrite);
    mProcess.closeWriteChannel();
}

void SevenZipJob::stop()
{
    mRunning = false;
    // Disconnected before the kill, since waitForFinished can deliver the process's signals.
    mProcess.disconnect(this);
    if (mProcess.state() != QProcess::NotRunning) {
        mProcess.kill();
        mProcess.waitForFinished(5000);
    }
}

void SevenZipJob::end(const ExtractionOutcome &outcome)
{
    if (!mRunning)
        return;
    // Cleared first, so receivers of `finished` already see running() as false.
    mRunning = false;
    emit finished(outcome);
}
