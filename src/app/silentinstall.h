#pragma once

#include <QObject>
#include <QString>

#include "analytics/usagereporter.h"
#include "app/startup.h"
#include "core/failure.h"
#include "download/httphelper.h"
#include "install/installrun.h"

// The installation without a window, for administrators and deployment tools
// (`--silent --accept-terms ...`, startup.h): the reporter, the download coordinator and the run
// as the window's installation composes them, the same start checks and folder checks, the
// window's defaults for the scope, and no question at any point. What the window would show goes
// to standard output (a line per phase, the progress every 10 %), a refusal or a failure to
// standard error as one line, the log file's path last; the process ends with one of the exit
// codes below (docs/operations.md, "Deploying to many machines"), always through endProcessNow.
class SilentInstall final : public QObject
{
    Q_OBJECT

public:
    // The exit codes a deployment tool reads. Each refusal or failure has its own; nothing is
    // installed or registered with any of them but 0.
    enum ExitCode {
        Installed = 0,
        Unexpected = 1,           // an end the installer has no reason for (never expected)
        BadCommandLine = 2,       // an unknown option, a missing value, an option twice, no --silent
        TermsNotAccepted = 3,     // --accept-terms missing
        NeedsAdministrator = 4,   // --all-users in a process without administrator rights
        FolderRefused = 5,        // the install or workspace folder fails the folder check
        ApplicationRunning = 6,   // Mirova Render runs
        AnotherInstallation = 7,  // another installer runs (or holds the machine's run lock)
        RunLockUnusable = 8,      // the machine's run lock cannot be used
        ReleaseUnavailable = 10,  // the release service does not answer with a usable release
        DownloadFailed = 11,      // the package could not be downloaded whole
        ChecksumMismatch = 12,    // the downloaded package does not match the release's MD5
        ExtractionFailed = 13,    // 7-Zip could not unpack the package (or was not there)
        FilesInUse = 14,          // files of an installation in place are held by a running program
        RegistrationFailed = 15,  // the configuration or the registration could not be written
    };
    Q_ENUM(ExitCode)

    // The exit code and the standard-error line of a failure of the run or the download.
    struct Outcome {
        ExitCode code = Unexpected;
        QString text;
    };
    [[nodiscard]] static Outcome outcomeOf(const failure::Failure &failure);

    // The whole unattended start after the command line was read: the usage, a refused command
    // line, terms not accepted and missing administrator rights end here at once, before anything
    // is created; otherwise the installation is composed and started, and the event loop runs
    // until the run ends the process. Never returns.
    [[noreturn]] static void run(const startup::Unattended &options, const QString &language,
                                 const QString &logFolder);

    // The lines Qt's own diagnostics (qDebug and the like) would write to standard error go to
    // the file log instead: standard error carries the one refusal or failure line. Qt's fatal
    // message still goes where the crash evidence takes it.
    static void keepDiagnosticsInLog();

private:
    SilentInstall(const startup::Unattended &options, const QString &language, const QString &logFolder);

    void start();
    // The scope's default folders, the folders of the command line and their checks.
    void applyChoices();
    // The folder check of the window; a refused folder ends the process. `folder` is normalised.
    void checkFolder(QString &folder, bool isInstall);
    void connectRun();
    void onPhase(InstallRun::Phase phase);
    // "<what>: 40 %" at every new tenth.
    void reportProgress(const QString &what, int percent);

    // The run's private files removed, then endWith.
    [[noreturn]] void finish(ExitCode code, const QString &errorLine = QString());
    // The error line on standard error (if any), the log file's path on standard output, the exit.
    [[noreturn]] static void endWith(ExitCode code, const QString &errorLine, const QString &logFolder);

    startup::Unattended mOptions;
    QString mLogFolder;
    UsageReporter mReporter;  // first: it settles the client identity
    HttpHelper mDownloader;
    InstallRun mRun;
    bool mWorkSpaceEditable = true;
    bool mSlowDownloadNoticed = false;  // the 60 s notice of a slow download was given
    int mLastTenth = -1;  // the last progress step printed in the current phase
};
