// The install run as a state machine: the package (beside the installer, or downloaded and
// unpacked), the extraction into the install folder with its progress, the Python runtime, the
// configuration and the system registration, and the clean-up. Every step ends with a result that
// arrives through the event loop; enterPhase is the one place where the run moves on.
#include "install/installrun.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <glog/logging.h>

#include "analytics/usagereporter.h"
#include "core/folders.h"
#include "core/offthread.h"
#include "download/httphelper.h"
#include "install/auxiliary.h"
#include "install/elevation.h"
#include "install/registration.h"
#include "install/sevenzip.h"
#include "install/targetlayout.h"
#include "install/unpackfolder.h"
#include "core/installfolder.h"
#include "platform/exclusivefile.h"
#include "platform/installfolder.h"
#include "platform/privatefolder.h"

InstallRun::InstallRun(HttpHelper &downloader, UsageReporter &reporter, QObject *parent)
    : QObject(parent)
    , mDownloader(downloader)
    , mReporter(reporter)
    , mSource(downloader, reporter)
{
    qRegisterMetaType<failure::Failure>();
    connect(&mSource, &PackageSource::packageNamed, this, [this](const QString &path) { mDownloadPath = path; });
    connect(&mSource, &PackageSource::downloadTimeout, this, &InstallRun::downloadTimeout);
    connect(&mSource, &PackageSource::ended, this, &InstallRun::onPackageObtained);
}

InstallRun::~InstallRun()
{
    // A run destroyed while 7-Zip works (the process ends without the window's own end): the
    // child is stopped here, and none of its signals reaches this half-destroyed object.
    removePrivateFiles();
}

void InstallRun::enterPhase(Phase next)
{
    if (mPhase == next)
        return;
    mPhase = next;
    emit phaseChanged(next);
}

InstallTarget InstallRun::target() const
{
    return {mTargetPath, mWorkSpacePath, mConfigPath, mCurrentUserOnly, mFreshInstall};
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

void InstallRun::installOrHandOver()
{
    if (mPhase != Phase::Idle && mPhase != Phase::Failed)
        return;
    if (elevation::needed(mCurrentUserOnly, mNeedElevation)) {
        const QString ownPath = QCoreApplication::applicationFilePath();
        qDebug() << "cmd : " << ownPath;
        const QString parameters =
            elevation::parameterText(mTargetPath, mWorkSpacePath, mFreshInstall, mCurrentUserOnly);
        const std::uint32_t lastError =
            platform::instance().startElevated(ownPath.toStdString(), parameters.toStdString());
        qDebug() << "return : " << (lastError == 0) << " last error" << lastError;
        LOG(INFO) << "last error : " << (lastError == 0) << " " << lastError;
        // Declined: the window stays and the install control asks again on the next click.
        if (lastError == platform::kErrorCancelled)
            return;
        if (lastError != 0) {
            // The system did not start the copy at all (a missing program, a policy): nothing
            // carries on, so this process must not end. The user may retry or choose the current
            // user.
            const failure::Failure refused =
                failure::withCode(failure::Reason::ElevationRefused, int(lastError));
            LOG(INFO) << "the elevated start was refused by the system: error " << lastError;
            mReporter.reportInstallResult(QStringLiteral("error"), 0, refused.code);
            enterPhase(Phase::Failed);
            emit failed(refused);
            return;
        }
        enterPhase(Phase::HandedOver);
        emit handedOver();  // the elevated copy carries on
        return;
    }
    startInstall();
}

void InstallRun::retryInstall()
{
    // After a failed download, or a failure the user mended (files in use).
    if (mPhase != Phase::WaitingForRetry && mPhase != Phase::Failed)
        return;
    ++mRetryCount;
    startInstall();
}

platform::LaunchResult InstallRun::startLauncher() const
{
    // The platform layer starts it through the shell as the signed-in desktop user (on Windows
    // explorer.exe with the quoted path in backslash form), also when this process is elevated;
    // never with this process's administrator rights.
    const QString launcher = mTargetPath + QStringLiteral("/mirova_launcher.exe");
    const platform::LaunchResult result = platform::instance().startAsDesktopUser(launcher.toStdString());
    const bool requested = result == platform::LaunchResult::Started;
    LOG(INFO) << "launch : " << launcher.toStdString() << " requested: " << requested;
    if (result == platform::LaunchResult::NoDesktopUser)
        LOG(INFO) << "launch not started: this process has administrator rights and no desktop user "
                     "is known to start it as";
    return result;
}

void InstallRun::reportInstallStartClick()
{
    if (mUnattended)
        return;
    const QString permission = mNeedElevation ? QStringLiteral("all") : QStringLiteral("current");
    mReporter.reportEvent(QStringLiteral("A_installer_install_start_click"),
                          {{QStringLiteral("permission"), permission}}, {}, false);
}

void InstallRun::failInstall(const failure::Failure &failure)
{
    qDebug() << "install result: error code:" << failure.code;
    mReporter.reportInstallResult(QStringLiteral("error"), 0, failure.code);
    removePrivateFiles();
    enterPhase(Phase::Failed);
    emit failed(failure);
}

bool InstallRun::makePrivateFolder()
{
    if (!mPrivateFolder.isEmpty() && QFileInfo(mPrivateFolder).isDir())
        return true;
    std::string reason;
    mPrivateFolder = QString::fromStdString(platform::createPrivateFolder(&reason));
    if (mPrivateFolder.isEmpty()) {
        LOG(INFO) << "private folder not created: " << reason;
        return false;
    }
    LOG(INFO) << "private folder: " << mPrivateFolder.toStdString();
    return true;
}

const QString &InstallRun::tool()
{
    // The elevated copy runs 7-Zip from its private folder only.
    if (mTool.isEmpty() || !QFileInfo(mTool).isFile())
        mTool = mElevatedCopy ? sevenzip::preparedTool(mPrivateFolder) : sevenzip::tool();
    return mTool;
}

void InstallRun::startInstall()
{
    enterPhase(Phase::Preparing);
    LOG(INFO) << "start install";
    getInstallerPath(QString());
    mDownloadPath.clear();
    emit runStarted();

    if (!admitTargetFolder())
        return;

    // The elevated copy runs 7-Zip from its private folder and checks a package beside it there.
    if (mElevatedCopy && !makePrivateFolder()) {
        failInstall(failure::of(failure::Reason::PrivateFolderFailed));
        return;
    }
    // Without its unpacking tool the run could only download a package it cannot install.
    const QString &unpacker = tool();
    LOG(INFO) << "cmd : " << unpacker.toStdString();
    if (unpacker.isEmpty()) {
        LOG(INFO) << "7z could not be prepared, nothing downloaded";
        failInstall(failure::of(mElevatedCopy ? failure::Reason::PrivateFolderFailed : failure::Reason::ToolNotStarted));
        return;
    }
    // The elevated copy downloads into its private folder, where no program of the user reaches.
    if (mElevatedCopy)
        mDownloader.SetPrivateFolder(mPrivateFolder);

    enterPhase(Phase::ObtainingPackage);
    PackageSource::Request request;
    request.packageBeside = mPackageBeside;
    request.elevatedCopy = mElevatedCopy;
    request.privateFolder = mPrivateFolder;
    request.tool = mTool;
    request.retryCount = mRetryCount;
    request.unattended = mUnattended;
    mSource.start(request);
}

bool InstallRun::admitTargetFolder()
{
    const auto refuse = [this](failure::Reason reason, const char *why, const QString &detail) {
        LOG(INFO) << "install folder refused, " << why << ": " << detail.toStdString();
        enterPhase(Phase::Failed);
        emit failed(failure::of(reason, QDir::toNativeSeparators(mTargetPath)));
        return false;
    };
    // With administrator rights the run writes, loads and starts what it puts into the folder:
    // only a folder that no other account can change (nor anything in it, nor a folder above it)
    // will do, and the run makes a missing one itself, never through a link. A folder someone
    // else made at the name between the check and the creation is kept as found: asked again
    // afterwards, it is refused. The folder and its parents first, then what it holds: a folder
    // of someone's own files is named as such before its files are.
    const bool administrator = platform::instance().hasAdministratorRights() && !mTargetPath.isEmpty();
    if (administrator) {
        QString changeable = installfolder::changeableByOthers(mTargetPath, false);
        if (changeable.isEmpty() && !QFileInfo::exists(mTargetPath)) {
            std::string error;
            if (!platform::createAdministratorFolder(mTargetPath.toStdString(), &error))
                LOG(INFO) << "install folder not created: " << error;
            if (QFileInfo::exists(mTargetPath))
                changeable = installfolder::changeableByOthers(mTargetPath, false);
        }
        if (!changeable.isEmpty())
            return refuse(failure::Reason::FolderNotSafe, "other accounts can change it", changeable);
    } else if (!mTargetPath.isEmpty()) {
        QDir().mkpath(mTargetPath);
    }

    // A folder of the user's or of another program is never installed over: its files would be
    // overwritten and its configuration and extensions moved away.
    if (installfolder::holdsOtherFiles(mTargetPath))
        return refuse(failure::Reason::FolderNotOurs, "it holds files but no installation", mTargetPath);
    if (administrator) {
        const QString changeable = installfolder::changeableByOthers(mTargetPath, true);
        if (!changeable.isEmpty())
            return refuse(failure::Reason::FolderNotSafe, "other accounts can change it", changeable);
    }
    // An empty folder text would name the working folder; it never counts as the install folder.
    const bool exists = !mTargetPath.isEmpty() && QDir(mTargetPath).exists();
    const bool writable = exists && folders::canWrite(mTargetPath);
    if (!exists || !writable) {
        LOG(INFO) << "install path exist: " << mTargetPath.toStdString() << " " << exists << " " << writable;
        enterPhase(Phase::Failed);
        emit failed(failure::of(failure::Reason::FolderNotWritable));
        return false;
    }
    return true;
}

void InstallRun::onPackageObtained(const PackageSource::Result &result)
{
    mPackage = result;
    const QString known = result.package.isEmpty() ? mDownloadPath : result.package;
    LOG(INFO) << "after download : " << known.toStdString() << " 7z exists: " << QFile::exists(mTool);
    if (result.downloadFailure.failed()) {
        LOG(INFO) << "download failed: " << failure::name(result.downloadFailure.reason);
        enterPhase(Phase::WaitingForRetry);
        emit downloadFailed(result.downloadFailure);
        return;  // the window offers a retry, which starts the run again
    }
    if (result.downloaded)
        emit packageReady();
    startExtraction();
}

void InstallRun::startExtraction()
{
    mInstallStart = QDateTime::currentDateTime();
    reportInstallStartClick();
    emit installing();

    // A download whose archive held no package (or could not be unpacked) must not end as a
    // successful installation of nothing.
    const QString package = mPackage.package;
    if (package.isEmpty() || !QFileInfo(package).isFile()) {
        LOG(INFO) << "no package archive to extract: " << package.toStdString();
        failInstall(failure::of(failure::Reason::PackageMissing));
        return;
    }

    // An installation over an existing one keeps its registration whatever the extraction does.
    mHadInstallation = QFile::exists(mTargetPath + QStringLiteral("/mirova_launcher.exe"))
                       && !installfolder::incompleteMarkerPresent(mTargetPath);
    if (!mHadInstallation)
        writeIncompleteMarker();

    // Old configuration files leave the install folder before the new tree overwrites them.
    storeConfigPath();

    enterPhase(Phase::Extracting);
    mExtraction = std::make_unique<SevenZipJob>(tool());
    connect(mExtraction.get(), &SevenZipJob::progress, this, [this](int percent) {
        emit progressChanged(kPackageBand.base + percent * kPackageBand.span / 100);
        qDebug() << "progress: " << percent;
    });
    connect(mExtraction.get(), &SevenZipJob::finished, this, &InstallRun::onPackageExtracted);
    mExtraction->start(package, mTargetPath);
}

void InstallRun::writeIncompleteMarker()
{
    // The marker is made new, never opened through whatever has its name: a link there is
    // replaced by the run's own file, and what it pointed to keeps its bytes.
    const std::string marker = (mTargetPath + QLatin1String(kIncompleteMarker)).toStdString();
    if (installfolder::incompleteMarkerPresent(mTargetPath))
        return;  // a killed first installation's, still true
    if (platform::pathKind(marker) == platform::PathKind::Link) {
        LOG(INFO) << "a link has the incomplete-installation marker's name, removed: " << marker;
        QFile::remove(QString::fromStdString(marker));  // removes the link itself
    }
    std::string error;
    const int descriptor = platform::createNewFile(marker, &error);
    if (descriptor < 0) {
        LOG(INFO) << "incomplete-installation marker not written: " << error;
        return;
    }
    platform::closeFile(descriptor);
}

void InstallRun::onPackageExtracted(const ExtractionOutcome &outcome)
{
    mExtraction.release()->deleteLater();
    if (!outcome.started) {
        LOG(INFO) << "7z not started: " << outcome.errorString.toStdString();
        failInstall(failure::of(failure::Reason::ToolNotStarted));
        return;
    }
    mExtracted = outcome;

    // The Python runtime comes with the tree; it is unpacked in place whatever the extraction did.
    enterPhase(Phase::InstallingRuntime);
    const QString zip = auxiliary::pythonArchive(mTargetPath);
    LOG(INFO) << "install python: " << zip.toStdString();
    if (!QFile::exists(zip)) {
        LOG(INFO) << "install python: not exist";
        onRuntimeInstalled(0);
        return;
    }
    mExtraction = std::make_unique<SevenZipJob>(tool());
    connect(mExtraction.get(), &SevenZipJob::progress, this, [this](int percent) {
        emit progressChanged(kPythonBand.base + percent * kPythonBand.span / 100);
        qDebug() << "progress: " << percent;
    });
    connect(mExtraction.get(), &SevenZipJob::finished, this, [this, zip](const ExtractionOutcome &python) {
        mExtraction.release()->deleteLater();
        int code = sevenzip::kNotStartedCode;
        if (!python.started) {
            LOG(INFO) << "install python: 7z not started: " << python.errorString.toStdString();
        } else {
            LOG(INFO) << "install python: exit status " << (python.crashed ? 1 : 0) << " exit code "
                      << python.exitCode;
            if (python.crashed)
                code = python.exitCode != 0 ? python.exitCode : sevenzip::kCrashedCode;
            else
                code = python.exitCode < sevenzip::kFatalExitCode ? 0 : python.exitCode;
            emit progressChanged(kPythonBand.base + kPythonBand.span);
        }
        if (code != 0 && sevenzip::reportsEncryption(python.errors))
            LOG(INFO) << "install python: the runtime archive is encrypted: refused " << zip.toStdString();
        onRuntimeInstalled(code);
    });
    mExtraction->start(zip, auxiliary::pythonFolder(mTargetPath));
}

void InstallRun::onRuntimeInstalled(int runtimeCode)
{
    const ExtractionOutcome &outcome = mExtracted;
    const int exitStatus = outcome.crashed ? 1 : 0;
    qDebug() << "exitcode: " << outcome.exitCode << " status: " << exitStatus;
    LOG(INFO) << "error info: " << outcome.errorString.toStdString() << " exit status is: " << exitStatus
              << " exit code : " << outcome.exitCode;

    // 7-Zip's exit code 1 means warnings (the tree is there); 2 and above mean a fatal error, so
    // the tree is incomplete and must not be registered as installed. A Python runtime that could
    // not be unpacked leaves a broken application: a failed installation as well.
    const bool extractionFailed = outcome.crashed || outcome.exitCode >= sevenzip::kFatalExitCode;
    if (extractionFailed || runtimeCode != 0) {
        emit extractionEnded();
        if (sevenzip::reportsEncryption(outcome.errors))
            LOG(INFO) << "the package archive is encrypted: refused " << mPackage.package.toStdString();
        endFailedExtraction(extractionFailed ? outcome.exitCode : runtimeCode,
                            extractionFailed ? sevenzip::firstUnreplacedFile(outcome.errors) : QString());
        return;
    }
    if (outcome.exitCode == 1)
        LOG(INFO) << "7z finished with warnings, exit code : 1";
    registerTree();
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
        const failure::Reason reason = errorCode == sevenzip::kNotStartedCode ? failure::Reason::ToolNotStarted
                                       : errorCode == sevenzip::kCrashedCode  ? failure::Reason::ToolCrashed
                                                                              : failure::Reason::ExtractionFailed;
        failInstall(failure::withCode(reason, errorCode));
        return;
    }
    // Files held by a running program (the shell's thumbnail host, a helper of the application):
    // the user closes it and tries again.
    LOG(INFO) << "files in use, first: " << unreplacedFile.toStdString();
    failInstall(failure::withCode(failure::Reason::FilesInUse, errorCode, QFileInfo(unreplacedFile).fileName()));
}

void InstallRun::registerTree()
{
    // Registration writes many small files, each committed to disk, and a disk still writing back
    // the extracted tree can hold a commit for a quarter of a second: these steps run on a thread
    // of their own, with a copy of the target, while the window keeps answering. The close button
    // stays disabled until they are done, so that a close never ends the process half way through
    // the registration.
    enterPhase(Phase::Registering);
    emit registering();
    const InstallTarget target = this->target();
    startOffThread(this,
                   [target] {
                       registration::copyDefaultContent(target);
                       return registration::registerInstallation(target);
                   },
                   [this](const failure::Failure &registration) { onRegistered(registration); });
}

void InstallRun::onRegistered(const failure::Failure &registration)
{
    // The provider library is loaded and called on the GUI thread, where the shell expects it.
    QString version;
    if (needUpdateThumbnailDll(version) && !updateThumbnailDll(version)) {
        // A tree that others can change is not the release's any more: never complete.
        emit extractionEnded();
        failInstall(failure::of(failure::Reason::FolderNotSafe, QDir::toNativeSeparators(mTargetPath)));
        return;
    }
    const QString targetPath = mTargetPath;
    const QString configPath = mConfigPath;
    startOffThread(this, [targetPath, configPath] { return registration::moveWebExtensions(targetPath, configPath); },
                   [this, registration](bool moved) { onExtensionsMoved(registration, moved); });
}

void InstallRun::onExtensionsMoved(const failure::Failure &registration, bool moved)
{
    emit extractionEnded();
    // The registration's failure came first: a configuration folder that is full or cannot be
    // written (the application would start without its settings), or a registry value or link
    // the system refused (the files would not open with it, nothing would start it).
    if (registration.failed()) {
        failInstall(registration);
        return;
    }
    if (!moved) {
        // The application would start without its extensions.
        failInstall(failure::of(failure::Reason::ConfigurationFailed));
        return;
    }
    emit finished();
    mReporter.reportInstallResult(QStringLiteral("done"),
                                  static_cast<int>(mInstallStart.secsTo(QDateTime::currentDateTime())), 0);
    startCleanup();
}

void InstallRun::startCleanup()
{
    // Removing gigabytes of unpacked files takes a while: on a thread of its own, while the window
    // already shows the completed installation and keeps answering. An exit meanwhile (the launch
    // button) waits for it in removePrivateFiles. The elevated copy's private copy of the download
    // goes with them; the rest of its private folder follows in removePrivateFiles.
    enterPhase(Phase::CleaningUp);
    const QString privateArchive = mPackage.privateArchive;
    // Only the folder this run created for the unpack is cleaned up, and only below it.
    const QString unpackFolder = mPackage.unpackFolder;
    const QString unpackPath = mPackage.unpackPath;
    mPackage.privateArchive.clear();
    mPackage.unpackFolder.clear();
    startOffThread(this,
                   [privateArchive, unpackFolder, unpackPath] {
                       if (!privateArchive.isEmpty())
                           QFile::remove(privateArchive);
                       if (unpackFolder.isEmpty() || unpackPath != unpackFolder + QStringLiteral("/Mirova Render"))
                           return true;
                       // The archive's folder inside is what the archive brought; a link there is not followed.
                       if (!QFileInfo(unpackPath).isSymLink())
                           auxiliary::removeUnpackedFiles(unpackPath);
                       LOG(INFO) << "dir to remove : " << unpackFolder.toStdString();
                       LOG(INFO) << "dir to remove : " << unpackPath.toStdString();
                       // rmdir removes a folder only when it is empty: anything else the archive brought stays.
                       QDir().rmdir(unpackPath);
                       unpackfolder::release(unpackFolder);
                       return true;
                   },
                   [this](bool) {
                       // No more unpacking in this run: the tool folder (and the elevated copy's
                       // private folder) go.
                       removePrivateFiles();
                       enterPhase(Phase::Finished);
                       emit settled();
                   });
}

void InstallRun::removePrivateFiles()
{
    // A 7-Zip still at work (the process ends during the unpack of the download) goes first: its
    // program and its output live in the folders removed here. So does a clean-up under way.
    if (mExtraction)
        mExtraction->stop();
    mSource.stop();
    waitForOffThreadWork(this);
    if (!mPackage.unpackFolder.isEmpty()) {
        // A download unpacked for an installation that did not complete.
        LOG(INFO) << "unpack folder not used up, removed: " << mPackage.unpackFolder.toStdString();
        unpackfolder::remove(mPackage.unpackFolder);
        mPackage.unpackFolder.clear();
    }
    sevenzip::removeTool();
    mTool.clear();
    if (mPrivateFolder.isEmpty())
        return;
    QDir(mPrivateFolder).removeRecursively();
    mPrivateFolder.clear();
}

void InstallRun::getInstallerPath(const QString &folder)
{
    mPackageBeside = targetlayout::findPackage(folder);
    mFolderName = targetlayout::editionFolderName();
}

void InstallRun::defaultPaths()
{
    const targetlayout::DefaultFolders folders = targetlayout::defaultFolders();
    mInstallPath = folders.currentUser;
    mProgramPath = folders.allUsers;
    mTargetPath = mInstallPath;
}

bool InstallRun::previousInstallationFound() const
{
    return targetlayout::previousInstallationFound({mInstallPath, mProgramPath});
}

QString InstallRun::getFileVersion(const QString &filePath)
{
    return targetlayout::fileVersion(filePath);
}

void InstallRun::copyDefaultContent()
{
    registration::copyDefaultContent(target());
}

bool InstallRun::registerInstallation()
{
    return !registration::registerInstallation(target()).failed();
}

bool InstallRun::moveWebExtensions()
{
    return registration::moveWebExtensions(mTargetPath, mConfigPath);
}

bool InstallRun::needUpdateThumbnailDll(QString &version)
{
    return auxiliary::thumbnailProviderChanged(mTargetPath, version);
}

bool InstallRun::updateThumbnailDll(const QString &version)
{
    return auxiliary::registerThumbnailProvider(mTargetPath, version);
}
