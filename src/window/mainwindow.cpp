#include "window/mainwindow.h"

#include <QCoreApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QIcon>
#include <QTimer>

#include <glog/logging.h>

#include "core/endpoints.h"
#include "core/processend.h"
#include "download/releasequery.h"
#include "platform/platform.h"
#include "ui_mainwindow.h"
#include "window/stallprobe.h"

MainWindow::MainWindow(int argumentCount, const QString &language, QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow)
    , mRun(mDownloader, mReporter)
    , mLanguage(language)
{
    setWindowFlags(Qt::FramelessWindowHint);

    ui->setupUi(this);
    initAccessibility();  // first: the drawn controls become controls before anything reports on them
    initUi();
    if (StallProbe::enabled())
        new StallProbe(mRun, mDownloader, this);

    mRefreshTimer = new QTimer(this);
    mRefreshTimer->setInterval(1000);
    connect(mRefreshTimer, &QTimer::timeout, this, &MainWindow::showDownloadSpeed);

    mReporter.measurement().SetLanguage(mLanguage);
    connectRun();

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
    // Every kind of start, the elevated continuation too, holds the machine's run lock; the
    // continuation waits for the copy that handed over to end.
    constexpr unsigned kContinuationWaitMs = 15000;
    const platform::RunLockStatus runLock = mRun.acquireRunLock(argumentCount >= 4 ? kContinuationWaitMs : 0);
    if (runLock == platform::RunLockStatus::Held) {
        LOG(INFO) << "another installer is running";
        showFatalError(tr("Another installation is already in progress. Please wait for it to finish and then try again."));
    } else if (runLock == platform::RunLockStatus::Unusable) {
        // Nothing holds it, so waiting would not help; an administrator's run replaces it, and a
        // restart clears the system's lock folder.
        showFatalError(tr("The installation lock cannot be used. Run the installer as an administrator, or restart the computer."));
    }

    mReporter.initTracking();
    mRun.setWorkSpaceChosen(false);
    mRun.getInstallerPath(QString());
    mRun.defaultPaths();
    mReporter.setFirstInstall(!mRun.previousInstallationFound());
    ui->edit_pathInst->setText(QString(mRun.targetPath()).replace(QLatin1Char('/'), QLatin1Char('\\')));
    mRun.initWorkspacePath();
    mReporter.reportEvent(QStringLiteral("A_setup_open"), {}, {}, true);
    queryLatestVersion();

    mWorkSpaceParent = QString(mRun.workSpacePath()).remove(QStringLiteral("/Mirova WorkSpace"));
    mTargetParent = QString(mRun.targetPath()).remove(mRun.folderName());
}

MainWindow::~MainWindow()
{
    mRefreshTimer->stop();
    delete ui;
}

void MainWindow::connectRun()
{
    // The download's own reports: progress and speed, failure with retry. The refresh timer stops
    // first when the package has arrived, before the run handles it.
    connect(&mDownloader, &HttpHelper::DownloadProgress, this, &MainWindow::onDownloadProgress);
    connect(&mDownloader, &HttpHelper::DownloadFail, this, &MainWindow::showDownloadFailed);
    connect(&mDownloader, &HttpHelper::FileDownloadFinished, mRefreshTimer, &QTimer::stop);

    connect(&mRun, &InstallRun::runStarted, this, [this] {
        ui->widget_install->hide();
        ui->check_term->hide();
        ui->widget_path->hide();
        ui->label_conditions->hide();
        ui->widget_layoutcus->hide();
        ui->label_info->setText(tr("Downloading..."));
        ui->label_info->show();
        ui->bar_progress->show();
        announce(ui->label_info);
    });
    connect(&mRun, &InstallRun::downloadTimeout, this, &MainWindow::onDownloadTimeout);
    connect(&mRun, &InstallRun::packageReady, ui->label_tip, &QWidget::hide);
    connect(&mRun, &InstallRun::installing, this, [this] {
        ui->label_info->setText(tr("Installing...Please Wait"));
        announce(ui->label_info);
        ui->button_close->setEnabled(false);
        ui->button_close->setIcon(QIcon(QStringLiteral(":/image/cancel_disabled.png")));
    });
    connect(&mRun, &InstallRun::progressChanged, ui->bar_progress, &QProgressBar::setValue);
    connect(&mRun, &InstallRun::extractionEnded, this, [this] {
        ui->label_info->hide();
        ui->bar_progress->hide();
        ui->button_close->setEnabled(true);
        ui->button_close->setIcon(QIcon(QStringLiteral(":/image/cancel.png")));
        // The launcher started later inherits this process's environment: it gets Qt's defaults.
        QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::Unset);
        qunsetenv("QT_ENABLE_HIGHDPI_SCALING");
    });
    connect(&mRun, &InstallRun::finished, this, [this] {
        ui->label_tip->setText(tr("Installation Complete"));
        ui->label_tip->show();
        ui->button_launch->show();
        announce(ui->label_tip);
        offerFocus(ui->button_launch);  // the one thing left to do
    });
    connect(&mRun, &InstallRun::fatalError, this, &MainWindow::showFatalError);
    connect(&mRun, &InstallRun::installFailed, this, &MainWindow::showInstallFailed);
    connect(&mRun, &InstallRun::handedOver, this, [this] {
        mRun.removePrivateFiles();
        endProcessNow(0);
    });
    connect(&mRun, &InstallRun::workSpaceEditableChanged, this, &MainWindow::setWorkspaceEditable);
    connect(&mRun, &InstallRun::workSpacePathChanged, this, [this](const QString &path) {
        ui->edit_pathSpace->setText(QString(path).replace(QLatin1Char('/'), QLatin1Char('\\')));
    });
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

void MainWindow::queryLatestVersion()
{
    if (!mRun.packagePath().isEmpty()) {
        // A package lies beside the installer: no query, the installer's own version.
        ui->label_version->setText(QStringLiteral("Version %1").arg(endpoints::installerVersion()));
        return;
    }
    releasequery::queryVersionLabel(this, mDownloader.ApiBaseUrl(), [this](const QString &text) {
        ui->label_version->setText(text);
    });
}
