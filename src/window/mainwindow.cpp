/*
 * Sets up the installer's window and ties it to the run and the downloader. The constructor builds
 * the form, prepares the refresh timer and then connects the signals; from there on the window
 * changes mostly in answer to them. The run's signals swap what is visible, from the choices to
 * the progress display and on to the launch button or a failure message. Paths are held with
 * forward slashes and shown with backslashes. The version label comes either from the installer
 * itself or from a release query.
 */
#include "window/mainwindow.h"

#include <QCoreApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QIcon>
#include <QTimer>

#include <glog/logging.h>

#include "core/endpoints.h"
#include "download/releasequery.h"
#include "ui_mainwindow.h"
#include "window/stallprobe.h"

// The reporter, the downloader and the run are kept as references and not owned, so they have to
// outlive the window.
MainWindow::MainWindow(UsageReporter &reporter, HttpHelper &downloader, InstallRun &run,
                       const QString &language, QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow)
    , mReporter(reporter)
    , mDownloader(downloader)
    , mRun(run)
    , mLanguage(language)
{
    setWindowFlags(Qt::FramelessWindowHint);

    ui->setupUi(this);
    initAccessibility();  // first: the drawn controls become controls before anything reports on them
    initUi();
    if (StallProbe::enabled())
        new StallProbe(mRun, mDownloader, this);

    // Only prepared here, with one tick a second; the constructor does not start it.
    mRefreshTimer = new QTimer(this);
    mRefreshTimer->setInterval(1000);
    connect(mRefreshTimer, &QTimer::timeout, this, &MainWindow::showDownloadSpeed);

    mReporter.measurement().SetLanguage(mLanguage);
    connectRun();
}

void MainWindow::showInstallFolder()
{
    ui->edit_pathInst->setText(QString(mRun.targetPath()).replace(QLatin1Char('/'), QLatin1Char('\\')));
}

void MainWindow::presentChoices()
{
    queryLatestVersion();
    // Works on copies, since remove() changes the string it is called on: "D:/Work/Mirova
    // WorkSpace" leaves "D:/Work" as the parent, and the run's own path stays whole.
    mWorkSpaceParent = QString(mRun.workSpacePath()).remove(QStringLiteral("/Mirova WorkSpace"));
    mTargetParent = QString(mRun.targetPath()).remove(mRun.folderName());
}

MainWindow::~MainWindow()
{
    mRefreshTimer->stop();
    // Frees only the structure that holds the widget pointers. The widgets are children of the
    // window and go later, in the base class destructor, so nothing may use ui in between.
    delete ui;
}

void MainWindow::connectRun()
{
    // The download's own reports: progress and speed, failure with retry. The refresh timer stops
    // first when the package has arrived, before the run handles it.
    connect(&mDownloader, &HttpHelper::DownloadProgress, this, &MainWindow::onDownloadProgress);
    connect(&mDownloader, &HttpHelper::FileDownloadFinished, mRefreshTimer, &QTimer::stop);
    // Download failures have a signal of their own and pass on just the code, while the failed
    // signal below passes a ready text for the user.
    connect(&mRun, &InstallRun::downloadFailed, this,
            [this](const failure::Failure &failure) { showDownloadFailed(failure.code); });

    // The choices disappear for the length of the run. The label gets its text and is shown before
    // announce, which returns without a word for a hidden or empty label.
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
        // Closing is blocked from here until extractionEnded enables the button again; the icon is
        // changed along with the state both times.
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
        // Moves the focus only if a key was pressed since the last mouse press. The button is
        // already visible by then.
        offerFocus(ui->button_launch);  // the one thing left to do
    });
    connect(&mRun, &InstallRun::failed, this, [this](const failure::Failure &failure) {
        LOG(INFO) << "the run failed: " << failure::name(failure.reason);
        // Tested before retryOffered, so a refused elevation gets its own message whatever
        // retryOffered says about it. A reason that fits neither test is treated as fatal.
        if (failure.reason == failure::Reason::ElevationRefused)
            showElevationRefused(failure::userText(failure));
        else if (failure::retryOffered(failure.reason))
            showInstallFailed(failure::userText(failure));
        else
            showFatalError(failure::userText(failure));
    });
    connect(&mRun, &InstallRun::workSpaceEditableChanged, this, &MainWindow::setWorkspaceEditable);
    connect(&mRun, &InstallRun::workSpacePathChanged, this, [this](const QString &path) {
        ui->edit_pathSpace->setText(QString(path).replace(QLatin1Char('/'), QLatin1Char('\\')));
    });
}

void MainWindow::queryLatestVersion()
{
    if (!mRun.packageBeside().isEmpty()) {
        // A package lies beside the installer: no query, the installer's own version.
        ui->label_version->setText(QStringLiteral("Version %1").arg(endpoints::installerVersion()));
        return;
    }
    // The label is set from the callback, so it keeps its earlier text until the query delivers
    // one.
    releasequery::queryVersionLabel(this, mDownloader.ApiBaseUrl(), [this](const QString &text) {
        ui->label_version->setText(text);
    });
}
