#include "app/installerapp.h"

#include <QCoreApplication>
#include <QDebug>

#include <glog/logging.h>

#include "core/processend.h"
#include "platform/platform.h"

InstallerApp::InstallerApp(int argumentCount, const QString &language, QObject *parent)
    : QObject(parent)
    , mRun(mDownloader, mReporter)
    , mWindow(mReporter, mDownloader, mRun, language)
{
    connect(&mWindow, &MainWindow::endRequested, this, [this] { end(0); });
    connect(&mRun, &InstallRun::handedOver, this, [this] { end(0); });
    checkStart(argumentCount);
    mReporter.initTracking();
    prepareChoices();
}

InstallerApp::~InstallerApp() = default;

QVector<quint32> InstallerApp::processIdsByName(const QString &name)
{
    qDebug() << "name: " << name;
    QVector<quint32> ids;
    const std::string wanted = name.toStdString();
    for (const platform::ProcessEntry &process : platform::instance().processes()) {
        if (process.exeName == wanted)
            ids.append(process.pid);
    }
    return ids;
}

void InstallerApp::checkStart(int argumentCount)
{
    if (!processIdsByName(QStringLiteral("mirova_launcher.exe")).isEmpty()) {
        LOG(INFO) << "mirova_launcher.exe is running";
        endWithFatalError(MainWindow::tr("Mirova Render is running, please close it and try again."));
    }

    const QString filePath = QCoreApplication::applicationFilePath();
    const QString ownName = filePath.mid(filePath.lastIndexOf(QLatin1Char('/')) + 1);
    qDebug() << "file Path: " << ownName;
    LOG(INFO) << "exe file Path: " << ownName.toStdString();

    if (processIdsByName(ownName).size() > 1 && argumentCount < 4) {
        LOG(INFO) << "another installer is running";
        endWithFatalError(MainWindow::tr(
            "Another installation is already in progress. Please wait for it to finish and then try again."));
    }
    // Every kind of start, the elevated continuation too, holds the machine's run lock; the
    // continuation waits for the copy that handed over to end.
    constexpr unsigned kContinuationWaitMs = 15000;
    const platform::RunLockStatus runLock = mRun.acquireRunLock(argumentCount >= 4 ? kContinuationWaitMs : 0);
    if (runLock == platform::RunLockStatus::Held) {
        LOG(INFO) << "another installer is running";
        endWithFatalError(MainWindow::tr(
            "Another installation is already in progress. Please wait for it to finish and then try again."));
    } else if (runLock == platform::RunLockStatus::Unusable) {
        // Nothing holds it, so waiting would not help; an administrator's run replaces it, and a
        // restart clears the system's lock folder.
        endWithFatalError(MainWindow::tr(
            "The installation lock cannot be used. Run the installer as an administrator, or restart the computer."));
    }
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
    // The run's private files (the unpacking tool's copy) go with it.
    mRun.removePrivateFiles();
    endProcessNow(exitCode);
}
