#pragma once

#include <QObject>
#include <QProcess>
#include <QString>

#include "install/sevenzip.h"

// How one run of 7-Zip ended.
struct ExtractionOutcome {
    bool started = false;  // false: the program could not be started
    bool crashed = false;
    int exitCode = 0;
    QString errors;  // what 7-Zip wrote to its error output (the first 64 KiB)
    QString errorString;  // the process's own error text ("Unknown error" after a normal end)

    // 0 and 1 (warnings) leave the tree in place; 2 and above are fatal.
    bool whole() const { return started && !crashed && exitCode < sevenzip::kFatalExitCode; }
};
Q_DECLARE_METATYPE(ExtractionOutcome)

// One extraction by the 7-Zip tool the run prepared: the package into the install folder, a
// download archive into its unpack folder (also while the download is checked), the Python runtime
// in place. It reports its percentages and ends exactly once with `finished`, always from the
// event loop (a program that cannot start too); `stop` ends it without any further signal.
class SevenZipJob : public QObject
{
    Q_OBJECT

public:
    SevenZipJob(const QString &tool, QObject *parent = nullptr);
    ~SevenZipJob() override;

    void start(const QString &archive, const QString &outputFolder);
    bool running() const { return mRunning; }
    // Kills a running 7-Zip and waits for it (its files are let go); no signal follows.
    void stop();

signals:
    void progress(int percent);
    void finished(const ExtractionOutcome &outcome);

private:
    void end(const ExtractionOutcome &outcome);

    QString mTool;
    QProcess mProcess;
    sevenzip::ProgressReader mProgress;
    QByteArray mErrors;
    bool mRunning = false;
};
