#include "app/installerapp.h"

#include <QCoreApplication>
#include <QDebug>

#include <glog/logging.h>

#include "app/startup.h"
#include "core/processend.h"

InstallerApp::InstallerApp(startup::StartKind kind, const QString &language, QObject *parent)
    : QObject(parent)
    , mRun(mDownloader, mReporter)
    , mWindow(mReporter, mDownloader, mRun, language)
{
    connect(&mWindow, &MainWindow::endRequested, this, [this] { end(0); });
    connect(&mRun, &InstallRun::handedOver, this, [this] { end(0); });
    checkStart(kind);
    mReporter.initTracking();
    prepareChoices();
}

InstallerApp::~InstallerApp() = default;

void InstallerApp::checkStart(startup::StartKind kind)
{
    const startup::StartCheck check = startup::checkStart(mRun, kind);
    if (check != startup::StartCheck::Passed)
        endWithFatalError(startup::startCheckText(check));
}

void InstallerApp::prepareChoices()
{
    mRun.setWorkSpaceChosen(false);
    mRun.getInstallerPath(QString());
    mRun.defaultPaths();
    mReporter.setFirstInstall(!mRun.previousInstallationFound());
    mWindow.showInstallFolder();
    mRun.initWorkspacePath();
    mReporter.reportEvent(QStringLiteral("A_setup_open"), {}, {}, true);
    mWindow.presentChoices();
}

void InstallerApp::endWithFatalError(const QString &message)
{
    mWindow.showFatalError(message);
    end(0);
}

void InstallerApp::end(int exitCode)
{
    // What follows waits on this thread: for a clean-up still removing the unpacked download, and
    // for the last analytics sends, up to 3.5 s (all of it when the service takes requests without
    // answering). The user has asked for the end (the launch, the close button): the window leaves
    // the screen first, instead of staying there meanwhile without answering the window system
    // (hiding it sends the request at once).
    mWindow.hide();
    // The run's private files (the unpacking tool's copy) go with it.
    mRun.removePrivateFiles();
    endProcessNow(exitCode);
}
