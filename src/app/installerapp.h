#pragma once

#include <QObject>
#include <QString>

#include "analytics/usagereporter.h"
#include "app/startup.h"
#include "download/httphelper.h"
#include "install/installrun.h"
#include "window/mainwindow.h"

// The installer as one object: it builds the analytics reporter, the download coordinator, the run
// and the window that shows it, runs the checks before anything is chosen (the application or
// another installation running, the machine's run lock) and ends the process when the window or
// the run says so. The window is a view: it forwards the user's choices into the run and asks for
// the end; only this object ends the process.
class InstallerApp : public QObject
{
    Q_OBJECT

public:
    // kind: what the command line starts (startup::startKind); it decides the start checks.
    InstallerApp(startup::StartKind kind, const QString &language, QObject *parent = nullptr);
    ~InstallerApp() override;

    UsageReporter &reporter() { return mReporter; }
    HttpHelper &downloader() { return mDownloader; }
    InstallRun &run() { return mRun; }
    MainWindow &window() { return mWindow; }

    // Shows the reason in the window's fatal message and ends the process once it is dismissed.
    [[noreturn]] void endWithFatalError(const QString &message);

private:
    // The start checks; a failed one ends the process with its message.
    void checkStart(startup::StartKind kind);
    // The run's first choices: the package beside the installer, the default folders, the
    // workspace; then the window shows them.
    void prepareChoices();
    // Removes the run's private files and ends the process.
    [[noreturn]] void end(int exitCode);

    UsageReporter mReporter;  // first: it settles the client identity
    HttpHelper mDownloader;
    InstallRun mRun;
    MainWindow mWindow;
};
