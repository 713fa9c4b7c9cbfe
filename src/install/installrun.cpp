// The install run: a package archive (beside the installer or downloaded and unpacked), the
// 7-Zip tool, the migration of old configuration files, the extraction into the install folder
// with its progress, and every registration and clean-up step once 7-Zip has ended.
#include "window/mainwindow.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QTimer>

#include <glog/logging.h>

#include "install/sevenzip.h"
#include "ui_mainwindow.h"

namespace {

// The download archive's path without its last extension: ".../pkg.7z" -> ".../pkg". Only the
// file name is cut, so a dot in a folder name never moves the unpack folder elsewhere, and a name
// without any dot gets a suffix instead of colliding with the archive itself.
QString unpackFolderOf(const QString &archive)
{
    const QFileInfo info(archive);
    const QString folder = info.path() + QLatin1Char('/') + info.completeBaseName();
    return folder == archive ? folder + QStringLiteral("_unpacked") : folder;
}

}  // namespace

void MainWindow::startInstall()
{
    LOG(INFO) << "start install";
    getInstallerPath(QString());

    ui->widget_install->hide();
    ui->check_term->hide();
    ui->widget_path->hide();
    ui->label_conditions->hide();
    ui->widget_layoutcus->hide();
    ui->label_info->setText(tr("Downloading..."));
    ui->label_info->show();
    ui->bar_progress->show();

    LOG(INFO) << "before mkpath";
    if (!mTargetPath.isEmpty())
        QDir().mkpath(mTargetPath);
    LOG(INFO) << "after mkpath";

    // An empty folder text would name the working folder; it never counts as the install folder.
    const bool exists = !mTargetPath.isEmpty() && QDir(mTargetPath).exists();
    const bool writable = exists && canWrite(mTargetPath);
    if (!exists || !writable) {
        LOG(INFO) << "install path exist: " << mTargetPath.toStdString() << " " << exists << " "
                  << writable;
        showFatalError(tr("Insufficient permissions"));
    }

    const QString sevenZipPath = sevenzip::tool();
    LOG(INFO) << "cmd : " << sevenZipPath.toStdString();

    if (mPackagePath.isEmpty()) {
        LOG(INFO) << "down load package";
        LOG(INFO) << "start download package ";
        reportEvent(QStringLiteral("A_installer_download_start_click"), {}, {}, false);

        // A retry runs this again; each handler stays connected once.
        if (!mDownloadSignalsConnected) {
            connect(&mDownloader, &HttpHelper::InstallerPath, this,
                    [this](const QString &path) { mPackagePath = path; });
            connect(&mDownloader, &HttpHelper::DownloadProgress, this, &MainWindow::onDownloadProgress);
            connect(&mDownloader, &HttpHelper::FileDownloadFinished, this, &MainWindow::onPackageDownloaded);
            connect(&mDownloader, &HttpHelper::DownloadFail, this, &MainWindow::showDownloadFailed);
            mDownloadSignalsConnected = true;
        }
        QTimer::singleShot(60000, this, &MainWindow::onDownloadTimeout);

        // Returns once FileDownloadFinished (and so onPackageDownloaded) or DownloadFail has run.
        mDownloader.DownloadLatestInstaller();
    }

    LOG(INFO) << "after download : " << mPackagePath.toStdString()
              << " 7z exists: " << QFile::exists(sevenZipPath);

    if (!ui->button_retry->isHidden())
        return;  // the download failed; the retry button starts the run again

    mInstallStart = QDateTime::currentDateTime();
    reportInstallStartClick();
    ui->label_info->setText(tr("Installing...Please Wait"));
    ui->button_close->setEnabled(false);
    ui->button_close->setIcon(QIcon(QStringLiteral(":/image/cancel_disabled.png")));

    // A download whose archive held no package (or could not be unpacked) must not end as a
    // successful installation of nothing.
    if (mPackagePath.isEmpty() || !QFileInfo(mPackagePath).isFile()) {
        LOG(INFO) << "no package archive to extract: " << mPackagePath.toStdString();
        qDebug() << "install result: error code:" << sevenzip::kPackageMissingCode;
        reportInstallResult(QStringLiteral("error"), 0, sevenzip::kPackageMissingCode);
        sevenzip::removeTool();
        showFatalError(tr("UnknownError"));
    }

    // Old configuration files leave the install folder before the new tree overwrites them.
    storeConfigPath();

    auto *process = new QProcess(this);
    connect(process, &QProcess::readyReadStandardOutput, this, &MainWindow::onExtractOutput);
    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            &MainWindow::onExtractFinished);
    // A program that cannot start sends no finished signal; the window would wait for ever.
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        LOG(INFO) << "7z not started: " << process->errorString().toStdString();
        qDebug() << "install result: error code:" << sevenzip::kNotStartedCode;
        reportInstallResult(QStringLiteral("error"), 0, sevenzip::kNotStartedCode);
        sevenzip::removeTool();
        showFatalError(tr("UnknownError"));
    });
    process->start(sevenZipPath, sevenzip::extractArguments(mPackagePath, mTargetPath),
                   QIODevice::ReadWrite);
}

void MainWindow::onPackageDownloaded(int consumeTimes)
{
    mRefreshTimer->stop();
    LOG(INFO) << "recieve FileDownloadFinished signal ";
    reportDownloadResult(QStringLiteral("done"), consumeTimes, 0, mRetryCount);

    if (mPackagePath.isEmpty()) {
        LOG(INFO) << "no downloaded package path";
        ui->label_tip->hide();
        return;  // startInstall reports the missing package
    }
    const QString unpackFolder = unpackFolderOf(mPackagePath);
    QDir().mkpath(unpackFolder);

    // Blocks the GUI thread until 7-Zip ends, as long as it takes.
    QProcess unzip;
    unzip.start(sevenzip::tool(), sevenzip::extractArguments(mPackagePath, unpackFolder),
                QIODevice::ReadWrite);
    const bool ran = unzip.waitForFinished(-1);
    LOG(INFO) << "unzip package error : " << unzip.errorString().toStdString();
    const bool unpacked = ran && unzip.exitStatus() == QProcess::NormalExit &&
                          unzip.exitCode() < sevenzip::kFatalExitCode;
    if (ran && unzip.exitCode() == 1)
        LOG(INFO) << "unzip package warnings, exit code : 1";

    getInstallerPath(unpackFolder + QStringLiteral("/Mirova Render"));
    LOG(INFO) << "getInstallerPath from unzip path ";
    if (!unpacked) {
        // A package archive that 7-Zip could not unpack completely is no package to install.
        LOG(INFO) << "unzip package failed, exit status : " << unzip.exitStatus()
                  << " exit code : " << unzip.exitCode();
        mPackagePath.clear();
    }

    ui->label_tip->hide();
}

void MainWindow::onExtractOutput()
{
    auto *process = qobject_cast<QProcess *>(sender());
    if (!process)
        return;
    const std::optional<int> percent =
        sevenzip::progressReaderOf(process).feed(process->readAllStandardOutput());
    if (!percent)
        return;
    ui->bar_progress->setValue(*percent + 100);
    qDebug() << "progress: " << *percent;
}

void MainWindow::onExtractFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    auto *process = qobject_cast<QProcess *>(sender());
    installPython(mTargetPath);

    qDebug() << "exitcode: " << exitCode << " status: " << exitStatus;
    const QString errorText = process ? process->errorString() : QString();
    LOG(INFO) << "error info: " << errorText.toStdString() << " exit status is: " << exitStatus
              << " exit code : " << exitCode;

    ui->label_info->hide();
    ui->bar_progress->hide();
    ui->button_close->setEnabled(true);
    ui->button_close->setIcon(QIcon(QStringLiteral(":/image/cancel.png")));

    // The launcher started later inherits this process's environment: it gets Qt's defaults.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::Unset);
    qunsetenv("QT_ENABLE_HIGHDPI_SCALING");

    // 7-Zip's exit code 1 means warnings (the tree is there); 2 and above mean a fatal error, so
    // the tree is incomplete and must not be registered as installed.
    if (exitStatus == QProcess::CrashExit || exitCode >= sevenzip::kFatalExitCode) {
        qDebug() << "install result: error code:" << exitCode;
        reportInstallResult(QStringLiteral("error"), 0, exitCode);
        sevenzip::removeTool();
        showFatalError(tr("UnknownError"));
    }
    if (exitCode == 1)
        LOG(INFO) << "7z finished with warnings, exit code : 1";

    copyDefaultContent();
    registerInstallation();
    QString version;
    if (needUpdateThumbnailDll(version))
        updateThumbnailDll(version);
    moveWebExtensions();

    ui->label_tip->setText(tr("Installation Complete"));
    ui->label_tip->show();
    ui->button_launch->show();

    reportInstallResult(QStringLiteral("done"),
                        static_cast<int>(mInstallStart.secsTo(QDateTime::currentDateTime())), 0);

    removeUnpackedFiles();
    if (!mUnpackPath.isEmpty()) {
        const QString unpackFolder = QFileInfo(mUnpackPath).path();
        LOG(INFO) << "dir to remove : " << unpackFolder.toStdString();
        LOG(INFO) << "dir to remove : " << mUnpackPath.toStdString();
        // rmdir removes a folder only when it is empty: anything else the archive brought stays.
        QDir().rmdir(mUnpackPath);
        QDir().rmdir(unpackFolder);
    }

    // No more unpacking in this run: the tool folder goes.
    sevenzip::removeTool();
    if (process)
        process->deleteLater();
}
