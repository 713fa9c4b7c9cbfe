// The install run: a package archive (beside the installer or downloaded and unpacked), the
// 7-Zip tool, the migration of old configuration files, the extraction into the install folder
// with its progress, and every registration and clean-up step once 7-Zip has ended.
#include "install/installrun.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>

#include <glog/logging.h>

#include "analytics/usagereporter.h"
#include "core/folders.h"
#include "core/offthread.h"
#include "download/httphelper.h"
#include "install/sevenzip.h"
#include "install/unpackfolder.h"
#include "platform/platform.h"

QString InstallRun::unpackFolderOf(const QString &archive)
{
    const QFileInfo info(archive);
    const QString folder = info.path() + QLatin1Char('/') + info.completeBaseName();
    return folder == archive ? folder + QStringLiteral("_unpacked") : folder;
}

InstallRun::InstallRun(HttpHelper &downloader, UsageReporter &reporter, QObject *parent)
    : QObject(parent)
    , mDownloader(downloader)
    , mReporter(reporter)
{
}

InstallRun::~InstallRun()
{
    // A run destroyed while 7-Zip works (the process ends without the window's own end): the
    // child is stopped here, and none of its signals reaches this half-destroyed object.
    removePrivateFiles();
}

void InstallRun::stopChildProcesses()
{
    for (QProcess *process : findChildren<QProcess *>(QString(), Qt::FindDirectChildrenOnly)) {
        process->disconnect(this);
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
}

void InstallRun::applyCommandLine(const QString &installFolder, const QString &workspaceFolder,
                                  bool freshInstall, bool currentUserOnly)
{
    mTargetPath = installFolder;
    mWorkSpacePath = workspaceFolder;
    mFreshInstall = freshInstall;
    mCurrentUserOnly = currentUserOnly;
    mElevatedCopy = true;
    startInstall();
}

platform::RunLockStatus InstallRun::acquireRunLock(unsigned waitMs)
{
    if (mRunLock)
        return platform::RunLockStatus::Acquired;
    platform::RunLockResult taken = platform::instance().acquireRunLock(waitMs);
    switch (taken.status) {
    case platform::RunLockStatus::Acquired:
        if (!taken.detail.empty())
            LOG(INFO) << "run lock put right: " << taken.detail;
        mRunLock = std::move(taken.lock);
        break;
    case platform::RunLockStatus::Held:
        LOG(INFO) << "another installation holds the run lock";
        break;
    case platform::RunLockStatus::Unusable:
        LOG(INFO) << "the run lock cannot be used: " << taken.detail;
        break;
    }
    return taken.status;
}

void InstallRun::retryInstall()
{
    ++mRetryCount;
    startInstall();
}

void InstallRun::connectDownloader()
{
    // A retry runs the download again; each handler stays connected once.
    if (mDownloaderConnected)
        return;
    connect(&mDownloader, &HttpHelper::InstallerPath, this,
            [this](const QString &path) { mPackagePath = path; });
    connect(&mDownloader, &HttpHelper::FileDownloadFinished, this, &InstallRun::onPackageDownloaded);
    connect(&mDownloader, &HttpHelper::DownloadFail, this, [this] {
        mDownloadFailed = true;
        discardEarlyUnpack();
    });
    connect(&mDownloader, &HttpHelper::PartFileComplete, this, &InstallRun::startEarlyUnpack);
    connect(&mDownloader, &HttpHelper::PartFileChecked, this, &InstallRun::endEarlyUnpack);
    mDownloaderConnected = true;
}

namespace {
// The install result's code when the configuration could not be written completely.
constexpr int kConfigurationFailedCode = -4;
// The install result's code when the elevated copy could not make its private folder.
constexpr int kPrivateFolderFailedCode = -5;
}  // namespace

void InstallRun::failInstall(int errorCode)
{
    qDebug() << "install result: error code:" << errorCode;
    mReporter.reportInstallResult(QStringLiteral("error"), 0, errorCode);
    removePrivateFiles();
    emit fatalError(QCoreApplication::translate("MainWindow", "UnknownError"));
}

void InstallRun::endFailedExtraction(int errorCode, const QString &unreplacedFile)
{
    // Over an existing installation the package's config.ini may already have replaced the
    // installed one: the pointer to the user's configuration folder, the uninstall entry and the
    // web extensions are put right for the files now in place, so that the application keeps
    // working with its settings and a retry finds everything where it belongs.
    const bool treeInPlace = mHadInstallation && QFile::exists(mTargetPath + QStringLiteral("/mirova_launcher.exe"));
    if (treeInPlace) {
        LOG(INFO) << "extraction failed over an existing installation: registering what is in place";
        const bool registered = registerInstallation();
        const bool moved = moveWebExtensions();
        LOG(INFO) << "registered: " << registered << " extensions moved: " << moved;
    }
    if (!treeInPlace || unreplacedFile.isEmpty()) {
        failInstall(errorCode);
        return;
    }
    // Files held by a running program (the shell's thumbnail host, a helper of the application):
    // the user closes it and tries again.
    qDebug() << "install result: error code:" << errorCode;
    LOG(INFO) << "files in use, first: " << unreplacedFile.toStdString();
    mReporter.reportInstallResult(QStringLiteral("error"), 0, errorCode);
    removePrivateFiles();
    const QString name = QFileInfo(unreplacedFile).fileName();
    emit installFailed(QCoreApplication::translate(
                           "MainWindow", "Some files could not be replaced because they are in use (%1). "
                                         "Close Mirova Render and the programs using them, then retry.")
                           .arg(name));
}

void InstallRun::startInstall()
{
    LOG(INFO) << "start install";
    getInstallerPath(QString());
    mDownloadFailed = false;
    emit runStarted();

    LOG(INFO) << "before mkpath";
    if (!mTargetPath.isEmpty())
        QDir().mkpath(mTargetPath);
    LOG(INFO) << "after mkpath";

    // An empty folder text would name the working folder; it never counts as the install folder.
    const bool exists = !mTargetPath.isEmpty() && QDir(mTargetPath).exists();
    const bool writable = exists && folders::canWrite(mTargetPath);
    if (!exists || !writable) {
        LOG(INFO) << "install path exist: " << mTargetPath.toStdString() << " " << exists << " "
                  << writable;
        emit fatalError(QCoreApplication::translate("MainWindow", "Insufficient permissions"));
        return;
    }

    // The elevated copy runs 7-Zip from its private folder and checks a package beside it there.
    if (mElevatedCopy && !makePrivateFolder()) {
        failInstall(kPrivateFolderFailedCode);
        return;
    }
    // The check of a download writes the elevated copy's own copy of it as it reads it.
    if (mElevatedCopy)
        mDownloader.SetVerifiedCopyFolder(mPrivateFolder);
    const QString sevenZipPath = mElevatedCopy ? sevenzip::preparedTool(mPrivateFolder) : sevenzip::tool();
    LOG(INFO) << "cmd : " << sevenZipPath.toStdString();
    if (mElevatedCopy && !mPackagePath.isEmpty())
        checkPackageBesideInstaller();

    if (mPackagePath.isEmpty()) {
        LOG(INFO) << "down load package";
        LOG(INFO) << "start download package ";
        mReporter.reportEvent(QStringLiteral("A_installer_download_start_click"), {}, {}, false);

        connectDownloader();
        QTimer::singleShot(60000, this, &InstallRun::downloadTimeout);

        // Returns once FileDownloadFinished (and so onPackageDownloaded) or DownloadFail has run.
        mDownloader.DownloadLatestInstaller();
    }

    LOG(INFO) << "after download : " << mPackagePath.toStdString()
              << " 7z exists: " << QFile::exists(sevenZipPath);

    if (mDownloadFailed)
        return;  // the window offers a retry, which starts the run again

    mInstallStart = QDateTime::currentDateTime();
    reportInstallStartClick();
    emit installing();

    // A download whose archive held no package (or could not be unpacked) must not end as a
    // successful installation of nothing.
    if (mPackagePath.isEmpty() || !QFileInfo(mPackagePath).isFile()) {
        LOG(INFO) << "no package archive to extract: " << mPackagePath.toStdString();
        failInstall(sevenzip::kPackageMissingCode);
        return;
    }

    // An installation over an existing one keeps its registration whatever the extraction does.
    mHadInstallation = QFile::exists(mTargetPath + QStringLiteral("/mirova_launcher.exe"))
                       && !QFile::exists(mTargetPath + QLatin1String(kIncompleteMarker));
    if (!mHadInstallation) {
        QFile marker(mTargetPath + QLatin1String(kIncompleteMarker));
        if (!marker.open(QIODevice::WriteOnly))
            LOG(INFO) << "incomplete-installation marker not written: " << marker.errorString().toStdString();
    }

    // Old configuration files leave the install folder before the new tree overwrites them.
    storeConfigPath();

    auto *process = new QProcess(this);
    connect(process, &QProcess::readyReadStandardOutput, this,
            [this, process] { onExtractOutput(process, kPackageBand); });
    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this, process](int exitCode, QProcess::ExitStatus exitStatus) {
                onExtractFinished(process, exitCode, exitStatus);
            });
    // A program that cannot start sends no finished signal; the run would wait for ever.
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        LOG(INFO) << "7z not started: " << process->errorString().toStdString();
        failInstall(sevenzip::kNotStartedCode);
    });
    sevenzip::startExtraction(*process, mPackagePath, mTargetPath);
}

void InstallRun::onPackageDownloaded(int consumeTimes)
{
    LOG(INFO) << "recieve FileDownloadFinished signal ";
    mReporter.reportDownloadResult(QStringLiteral("done"), consumeTimes, 0, mRetryCount);

    if (mPackagePath.isEmpty()) {
        LOG(INFO) << "no downloaded package path";
        emit packageReady();
        return;  // startInstall reports the missing package
    }
    if (takeEarlyUnpack()) {
        emit packageReady();
        return;
    }
    QString archive = mPackagePath;
    if (mElevatedCopy) {
        // The check of a download writes the bytes it digests into the private folder: the
        // elevated copy unpacks exactly what was checked.
        archive = mDownloader.VerifiedCopy();
        if (!archive.isEmpty()) {
            LOG(INFO) << "unpacking the checked copy of the download: " << archive.toStdString();
        } else {
            // A package found in Downloads was checked where it lies, but the user's programs
            // can change it at any moment: the elevated copy unpacks only its own copy, checked
            // again.
            QString md5;
            archive = privateCopyOf(mPackagePath, &md5);
            if (archive.isEmpty() || md5 != mDownloader.ExpectedMd5().toLower()) {
                LOG(INFO) << "the download changed after its check, refused: " << mPackagePath.toStdString()
                          << " md5 of the copy: " << md5.toStdString();
                mPackagePath.clear();
                emit packageReady();
                return;  // startInstall reports the missing package
            }
        }
        mPrivateArchive = archive;
    }
    unpackDownloadArchive(archive, unpackFolderOf(archive));
    emit packageReady();
}

bool InstallRun::unpackDownloadArchive(const QString &archive, const QString &preferredFolder)
{
    // Only into a folder this run creates new: a folder or link of the user at that name is
    // neither written into nor cleaned up (unpackfolder.h). A leftover of an interrupted run may
    // have to be removed first: off the GUI thread.
    QString reason;
    const QString unpackFolder =
        waitOffGuiThread([preferredFolder, &reason] { return unpackfolder::create(preferredFolder, &reason); });
    if (unpackFolder.isEmpty()) {
        LOG(INFO) << "unzip package failed: " << reason.toStdString();
        mPackagePath.clear();
        return false;
    }
    mUnpackFolder = unpackFolder;

    // A nested loop until 7-Zip ends: the window keeps painting while the archive unpacks. The
    // process is a child of the run, so that an end of the process meanwhile stops it too.
    auto *unzipProcess = new QProcess(this);
    QProcess &unzip = *unzipProcess;
    const auto dropProcess = qScopeGuard([unzipProcess] { unzipProcess->deleteLater(); });
    QEventLoop unzipLoop;
    connect(unzipProcess, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &unzipLoop,
            &QEventLoop::quit);
    connect(unzipProcess, &QProcess::errorOccurred, &unzipLoop, [&unzipLoop](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            unzipLoop.quit();
    });
    sevenzip::startExtraction(unzip, archive, unpackFolder);
    if (unzip.state() != QProcess::NotRunning)
        unzipLoop.exec();
    const bool ran = unzip.state() == QProcess::NotRunning && unzip.error() != QProcess::FailedToStart;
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
        if (sevenzip::reportsEncryption(sevenzip::errorsOf(unzip)))
            LOG(INFO) << "the download archive is encrypted: refused " << archive.toStdString();
        mPackagePath.clear();
    }
    return unpacked;
}

void InstallRun::discardUnpackFolder()
{
    if (mUnpackFolder.isEmpty())
        return;
    LOG(INFO) << "unpack folder not used up, removed: " << mUnpackFolder.toStdString();
    unpackfolder::remove(mUnpackFolder);
    mUnpackFolder.clear();
}

void InstallRun::onExtractOutput(QProcess *process, ProgressBand band)
{
    const std::optional<int> percent =
        sevenzip::progressReaderOf(process).feed(process->readAllStandardOutput());
    if (!percent)
        return;
    emit progressChanged(band.base + *percent * band.span / 100);
    qDebug() << "progress: " << *percent;
}

void InstallRun::onExtractFinished(QProcess *process, int exitCode, QProcess::ExitStatus exitStatus)
{
    const int pythonCode = installPython(mTargetPath);

    qDebug() << "exitcode: " << exitCode << " status: " << exitStatus;
    LOG(INFO) << "error info: " << process->errorString().toStdString() << " exit status is: " << exitStatus
              << " exit code : " << exitCode;

    // 7-Zip's exit code 1 means warnings (the tree is there); 2 and above mean a fatal error, so
    // the tree is incomplete and must not be registered as installed. A Python runtime that could
    // not be unpacked leaves a broken application: a failed installation as well.
    const bool extractionFailed = exitStatus == QProcess::CrashExit || exitCode >= sevenzip::kFatalExitCode;
    if (extractionFailed || pythonCode != 0) {
        emit extractionEnded();
        const QString errors = sevenzip::errorsOf(*process);
        process->deleteLater();
        if (sevenzip::reportsEncryption(errors))
            LOG(INFO) << "the package archive is encrypted: refused " << mPackagePath.toStdString();
        endFailedExtraction(extractionFailed ? exitCode : pythonCode,
                            extractionFailed ? sevenzip::firstUnreplacedFile(errors) : QString());
        return;
    }
    if (exitCode == 1)
        LOG(INFO) << "7z finished with warnings, exit code : 1";

    // Registration writes many small files, each committed to disk, and a disk still writing back
    // the extracted tree can hold a commit for a quarter of a second: these steps run on a thread
    // of their own while the window keeps answering. The close button stays disabled until they
    // are done, so that a close never ends the process half way through the registration.
    emit registering();
    const bool registered = waitOffGuiThread([this] {
        copyDefaultContent();
        return registerInstallation();
    });
    // The provider library is loaded and called on the GUI thread, where the shell expects it.
    QString version;
    if (needUpdateThumbnailDll(version))
        updateThumbnailDll(version);
    const bool moved = waitOffGuiThread([this] { return moveWebExtensions(); });
    emit extractionEnded();
    if (!registered || !moved) {
        // A configuration folder that is full or cannot be written: the application would start
        // without its settings or extensions.
        process->deleteLater();
        failInstall(kConfigurationFailedCode);
        return;
    }

    emit finished();

    mReporter.reportInstallResult(QStringLiteral("done"),
                                  static_cast<int>(mInstallStart.secsTo(QDateTime::currentDateTime())), 0);

    // Removing gigabytes of unpacked files takes a while: on a thread of its own, while the window
    // already shows the completed installation and keeps answering. An exit meanwhile (the launch
    // button) waits for it in removePrivateFiles.
    // The elevated copy's private copy of the download goes with them (a gigabyte takes a while to
    // free); the rest of its private folder follows in removePrivateFiles.
    const QString privateArchive = mPrivateArchive;
    mPrivateArchive.clear();
    // Only the folder this run created for the unpack is cleaned up, and only below it.
    const QString unpackFolder = mUnpackFolder;
    mUnpackFolder.clear();
    mCleanup.reset(QThread::create([this, privateArchive, unpackFolder] {
        if (!privateArchive.isEmpty())
            QFile::remove(privateArchive);
        if (unpackFolder.isEmpty() || mUnpackPath != unpackFolder + QStringLiteral("/Mirova Render"))
            return;
        // The archive's folder inside is what the archive brought; a link there is not followed.
        if (!QFileInfo(mUnpackPath).isSymLink())
            removeUnpackedFiles();
        LOG(INFO) << "dir to remove : " << unpackFolder.toStdString();
        LOG(INFO) << "dir to remove : " << mUnpackPath.toStdString();
        // rmdir removes a folder only when it is empty: anything else the archive brought stays.
        QDir().rmdir(mUnpackPath);
        unpackfolder::release(unpackFolder);
    }));
    mCleanup->start();
    serveEventsUntilFinished(*mCleanup);
    mCleanup.reset();

    // No more unpacking in this run: the tool folder (and the elevated copy's private folder) go.
    removePrivateFiles();
    process->deleteLater();
}
