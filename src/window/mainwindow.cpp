#include "window/mainwindow.h"

#include <QCoreApplication>
#include <QDebug>
#include <QTimer>

#include <glog/logging.h>

#include "platform/platform.h"
#include "ui_mainwindow.h"

MainWindow::MainWindow(int argumentCount, const QString &language, QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow)
    , mLanguage(language)
{
    mRetryCount = 0;
    mFirstInstall = false;

    setWindowFlags(Qt::FramelessWindowHint);

    ui->setupUi(this);
    initUi();

    mRefreshTimer = new QTimer;
    mRefreshTimer->setInterval(1000);

    mDownloader.SetLanguage(mLanguage);

    if (!processIdsByName(QStringLiteral("mirova_launcher.exe")).isEmpty()) {
        LOG(INFO) << "mirova_launcher.exe is running";
        showFatalError(tr("Mirova Render is running, please close it and try again."));
    }

    const QString filePath = QCoreApplication::applicationFilePath();
    const QString ownName = filePath.mid(filePath.lastIndexOf(QLatin1Char('/')) + 1);
    qDebug() << "file Path: " << ownName;
    LOG(INFO) << "exe file Path: " << ownName.toStdString();

    if (processIdsByName(ownName).size() > 1 && argumentCount < 4) {
        LOG(INFO) << "another installer is running";
        showFatalError(tr("Another installation is already in progress. Please wait for it to finish and then try again."));
    }

    initTracking();
    mWorkSpaceChosen = false;
    getInstallerPath(QString());
    defaultPaths();
    initWorkspacePath();
    reportEvent(QStringLiteral("A_setup_open"), {}, {}, true);
    queryLatestVersion();

    mWorkSpaceParent = QString(mWorkSpacePath).remove(QStringLiteral("/Mirova WorkSpace"));
    mTargetParent = QString(mTargetPath).remove(mFolderName);
}

MainWindow::~MainWindow()
{
    mRefreshTimer->stop();
    delete mRefreshTimer;
    delete ui;
}

void MainWindow::applyCommandLine(const QString &installFolder, const QString &workspaceFolder,
                                  bool freshInstall, bool currentUserOnly)
{
    mTargetPath = installFolder;
    mWorkSpacePath = workspaceFolder;
    mFreshInstall = freshInstall;
    mCurrentUserOnly = currentUserOnly;
    startInstall();
}

QVector<quint32> MainWindow::processIdsByName(const QString &name)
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
