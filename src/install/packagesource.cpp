// The package archive of a run. The elevated copy runs with administrator rights, but the folders
// it starts from (Downloads, the folder the installer lies in) belong to the user, and any program
// of the user can change them at any moment: it installs only bytes it has checked itself, in a
// folder that only it can write: downloaded there, or copied there with the digest taken from the
// copy.
//
// A download is unpacked while its digest is checked: 7-Zip reads the partial file into the
// folder the download archive is unpacked into anyway, but nothing of it is used before the check
// has passed; a mismatch stops 7-Zip and removes the folder with everything in it. The elevated
// copy downloads into its private folder and unpacks there, so what 7-Zip reads and writes is
// never within reach of the user's programs; a download over plain http from another host it
// checks first and unpacks afterwards (elevatedCopyMayUnpackBeforeCheck).
#include "install/packagesource.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <glog/logging.h>

#include "analytics/usagereporter.h"
#include "core/logtext.h"
#include "core/md5.h"
#include "core/offthread.h"
#include "download/packagenaming.h"
#include "download/releaseclient.h"
#include "install/filecopy.h"
#include "install/sevenzipjob.h"
#include "install/targetlayout.h"
#include "install/unpackfolder.h"
#include "platform/platform.h"
#include "platform/privatefolder.h"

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

const QString kPackageFolder = QStringLiteral("/Mirova Render");

// 7-Zip runs with the elevated copy's administrator rights, and its format parsers have had
// memory-corruption faults: it reads bytes before their MD5 is checked only where nobody on a
// network between could have chosen them. Over plain http from another host anyone on the way can,
// so such a download is checked first and unpacked afterwards. Logged either way.
bool elevatedCopyMayUnpackBeforeCheck(const QString &url)
{
    const packagenaming::PackageTransport transport = packagenaming::packageTransport(url);
    const bool mayUnpack = transport != packagenaming::PackageTransport::PlainNetwork;
    const char *reason = transport == packagenaming::PackageTransport::Https      ? "it comes over https"
                         : transport == packagenaming::PackageTransport::Loopback ? "it comes over http from this machine"
                                                                                  : "it comes over plain http from another host";
    LOG(INFO) << "the elevated copy unpacks the download " << (mayUnpack ? "while" : "once") << " it is checked: "
              << reason << " (" << packagenaming::loggableUrl(url) << ")";
    return mayUnpack;
}

// Removes an unpack folder of this run with whatever the archive brought, and says whether it is gone.
bool removeUnpackFolder(const QString &folder, const char *what)
{
    const bool removed = unpackfolder::remove(folder);
    if (removed)
        LOG(INFO) << what << ", removed: " << folder.toStdString();
    else
        LOG(INFO) << what << ", not removed whole: " << folder.toStdString();
    return removed;
}

// While 7-Zip writes into the folder, and once it ends, the marker's time follows: a later run
// recognises a killed run's folder by nothing in it being much newer than its marker.
void refreshWhileUnpacking(SevenZipJob &job, const QString &folder)
{
    QObject::connect(&job, &SevenZipJob::progress, &job, [folder] { unpackfolder::refresh(folder); });
    QObject::connect(&job, &SevenZipJob::finished, &job, [folder] { unpackfolder::refresh(folder); });
}

}  // namespace

PackageSource::PackageSource(HttpHelper &downloader, UsageReporter &reporter, QObject *parent)
    : QObject(parent)
    , mDownloader(downloader)
    , mReporter(reporter)
{
    qRegisterMetaType<PackageSource::Result>();
    // One timer for the attempt that downloads: started with its download, stopped when it ends,
    // so a retry never inherits the hint of the attempt before it.
    mTimeout.setSingleShot(true);
    mTimeout.setInterval(60000);
    connect(&mTimeout, &QTimer::timeout, this, [this] {
        if (mActive && !mDownloaded)
            emit downloadTimeout();
    });
    connect(&mDownloader, &HttpHelper::InstallerPath, this, [this](const QString &path) {
        if (!mActive)
            return;
        mDownloadPath = path;
        emit packageNamed(path);
    });
    connect(&mDownloader, &HttpHelper::FileDownloadFinished, this, &PackageSource::onDownloaded);
    connect(&mDownloader, &HttpHelper::DownloadFail, this, &PackageSource::onDownloadFailed);
    connect(&mDownloader, &HttpHelper::PartFileComplete, this, &PackageSource::startEarlyUnpack);
    connect(&mDownloader, &HttpHelper::PartFileChecked, this, &PackageSource::endEarlyUnpack);
}

PackageSource::~PackageSource()
{
    stop();
}

void PackageSource::start(const Request &request)
{
    mRequest = request;
    mActive = true;
    mDownloaded = false;
    mPrivateArchive.clear();
    mDownloadPath.clear();
    if (request.packageBeside.isEmpty()) {
        download();
        return;
    }
    if (!request.elevatedCopy) {
        Result result;
        result.package = request.packageBeside;
        QTimer::singleShot(0, this, [this, result] { finish(result); });
        return;
    }
    // The elevated copy checks the package beside it against the release first.
    mReleaseClient = std::make_unique<ReleaseClient>(mDownloader.ApiBaseUrl());
    connect(mReleaseClient.get(), &ReleaseClient::Answered, this, &PackageSource::checkBesideInstaller);
    mReleaseClient->Query();
}

void PackageSource::stop()
{
    mActive = false;
    mTimeout.stop();
    mReleaseClient.reset();
    if (mUnpack)
        mUnpack->stop();
    discardEarlyUnpack();
    waitForOffThreadWork(this);
    if (!mUnpackFolder.isEmpty()) {
        removeUnpackFolder(mUnpackFolder, "unpack folder not used up");
        mUnpackFolder.clear();
    }
}

void PackageSource::download()
{
    LOG(INFO) << "down load package";
    LOG(INFO) << "start download package ";
    if (!mRequest.unattended)
        mReporter.reportEvent(QStringLiteral("A_installer_download_start_click"), {}, {}, false);
    mTimeout.start();
    mDownloader.DownloadLatestInstaller();
}

void PackageSource::checkBesideInstaller(const releasequery::Answer &answer)
{
    mReleaseClient.release()->deleteLater();
    if (!mActive)
        return;
    const QString beside = mRequest.packageBeside;
    const QString releaseMd5 = answer.release.md5;  // in the compared form, or no release
    const bool answered = answer.code == 0 && !answer.release.downloadUrl.isEmpty() && !releaseMd5.isEmpty();

    // Without the release's digest nothing vouches for the package but the folder it lies in: it
    // is taken unverified only where no account but the administrators could have put it or can
    // change it (an installation medium, a folder the administrators keep). In the user's own
    // folders (Downloads) any program of the user could have planted it, and its provider would be
    // registered as administrator.
    std::string unsafe;
    if (!answered && !platform::onlyAdministratorsCanChange(beside.toStdString(), &unsafe)) {
        LOG(INFO) << "package beside the installer refused (no answer from the release service, and "
                  << logtext::outside(QString::fromStdString(unsafe))
                  << "), downloading instead: " << logtext::outside(beside);
        download();
        return;
    }

    // Gigabytes to read, write and hash: off the GUI thread, so the window keeps answering.
    const QString copy = mRequest.privateFolder + QLatin1Char('/') + QFileInfo(beside).fileName();
    QFile::remove(copy);  // an earlier attempt's copy in our own folder
    startOffThread(this, [beside, copy] { return filecopy::copyWithMd5(beside, copy); },
                   [this, beside, copy, answered, releaseMd5](const QString &md5) {
                       if (!mActive)
                           return;
                       if (md5.isEmpty()) {
                           LOG(INFO) << "package beside the installer not copied, downloading instead: "
                                     << logtext::outside(beside);
                           download();
                           return;
                       }
                       if (!answered) {
                           // Offline installation is what a package beside the installer is for.
                           LOG(INFO) << "package beside the installer not verified (no answer from the release "
                                        "service; only administrators can change it): "
                                     << logtext::outside(beside) << " md5 " << md5.toStdString();
                           Result result;
                           result.package = copy;
                           finish(result);
                           return;
                       }
                       if (md5::matches(md5, releaseMd5)) {
                           LOG(INFO) << "package beside the installer is the release's download archive: "
                                     << logtext::outside(beside);
                           mPrivateArchive = copy;
                           mBesideUnpack = true;
                           unpackAndEnd(copy, copy + QStringLiteral("_unpacked"));
                           return;
                       }
                       LOG(INFO) << "package beside the installer does not match the release (md5 "
                                 << md5.toStdString() << ", release " << releaseMd5.toStdString()
                                 << "): refused, downloading instead: " << logtext::outside(beside);
                       QFile::remove(copy);
                       download();
                   });
}

void PackageSource::onDownloaded(const DownloadedPackage &package)
{
    if (!mActive)
        return;
    LOG(INFO) << "recieve FileDownloadFinished signal ";
    mReporter.reportDownloadResult(QStringLiteral("done"), package.seconds, 0, mRequest.retryCount);
    mDownloaded = true;
    mTimeout.stop();  // the package is here; its unpack is no slow download

    if (mEarlyUnpacked) {
        LOG(INFO) << "the download was unpacked while it was checked";
        mEarlyUnpacked = false;
        mPrivateArchive = package.verifiedCopy;  // the elevated copy's download, removed at the end
        Result result;
        result.unpackPath = mEarlyUnpackFolder + kPackageFolder;
        result.package = targetlayout::findPackage(result.unpackPath);
        mUnpackFolder = mEarlyUnpackFolder;  // from here on the run's unpack folder, removed at its end
        mEarlyUnpackFolder.clear();
        finish(result);
        return;
    }
    if (!mRequest.elevatedCopy) {
        unpackAndEnd(package.path, unpackFolderOf(package.path));
        return;
    }
    // The elevated copy's download lies in its private folder: it unpacks exactly what was checked.
    if (!package.verifiedCopy.isEmpty()) {
        LOG(INFO) << "unpacking the checked download: " << package.verifiedCopy.toStdString();
        mPrivateArchive = package.verifiedCopy;
        unpackAndEnd(package.verifiedCopy, unpackFolderOf(package.verifiedCopy));
        return;
    }
    // A package found in Downloads was checked where it lies, but the user's programs can change it
    // at any moment: the elevated copy unpacks only its own copy, checked again.
    const QString source = package.path;
    const QString copy = mRequest.privateFolder + QLatin1Char('/') + QFileInfo(source).fileName();
    QFile::remove(copy);  // an earlier attempt's copy in our own folder
    const QString expected = package.md5;
    startOffThread(this, [source, copy] { return filecopy::copyWithMd5(source, copy); },
                   [this, source, copy, expected](const QString &md5) {
                       if (!mActive)
                           return;
                       if (!md5::matches(md5, expected)) {
                           LOG(INFO) << "the download changed after its check, refused: " << source.toStdString()
                                     << " md5 of the copy: " << md5.toStdString();
                           QFile::remove(copy);
                           finish(Result());  // no package: the run reports it missing
                           return;
                       }
                       mPrivateArchive = copy;
                       unpackAndEnd(copy, unpackFolderOf(copy));
                   });
}

void PackageSource::onDownloadFailed(const failure::Failure &failure)
{
    if (!mActive)
        return;
    discardEarlyUnpack();
    Result result;
    result.downloadFailure = failure;
    finish(result);
}

void PackageSource::unpackAndEnd(const QString &archive, const QString &preferredFolder)
{
    // Only into a folder this run creates new: a folder or link of the user at that name is
    // neither written into nor cleaned up (unpackfolder.h). A leftover of an interrupted run may
    // have to be removed first: off the GUI thread.
    startOffThread(
        this,
        [preferredFolder] {
            QString reason;
            const QString folder = unpackfolder::create(preferredFolder, &reason);
            return std::make_pair(folder, reason);
        },
        [this, archive](const std::pair<QString, QString> &created) {
            if (!mActive) {
                if (!created.first.isEmpty())
                    removeUnpackFolder(created.first, "unpack folder of a stopped run");
                return;
            }
            if (created.first.isEmpty()) {
                LOG(INFO) << "unzip package failed: " << created.second.toStdString();
                finish(Result());
                return;
            }
            mUnpackFolder = created.first;
            mUnpack = std::make_unique<SevenZipJob>(mRequest.tool);
            refreshWhileUnpacking(*mUnpack, mUnpackFolder);
            connect(mUnpack.get(), &SevenZipJob::finished, this,
                    [this, archive](const ExtractionOutcome &outcome) { onUnpacked(archive, outcome); });
            mUnpack->start(archive, mUnpackFolder);
        });
}

void PackageSource::onUnpacked(const QString &archive, const ExtractionOutcome &outcome)
{
    mUnpack.release()->deleteLater();
    LOG(INFO) << "unzip package error : " << outcome.errorString.toStdString();
    if (outcome.started && outcome.exitCode == 1)
        LOG(INFO) << "unzip package warnings, exit code : 1";
    Result result;
    result.unpackPath = mUnpackFolder + kPackageFolder;
    result.package = targetlayout::findPackage(result.unpackPath);
    LOG(INFO) << "getInstallerPath from unzip path ";
    if (!outcome.whole()) {
        // A package archive that 7-Zip could not unpack completely is no package to install.
        LOG(INFO) << "unzip package failed, exit status : " << (outcome.crashed ? 1 : 0)
                  << " exit code : " << outcome.exitCode;
        if (sevenzip::reportsEncryption(outcome.errors))
            LOG(INFO) << "the download archive is encrypted: refused " << archive.toStdString();
        result.package.clear();
    }
    if (mBesideUnpack && result.package.isEmpty()) {
        // The release's download archive beside the installer held no package: download it.
        mBesideUnpack = false;
        removeUnpackFolder(mUnpackFolder, "unpack folder without a package");
        mUnpackFolder.clear();
        mPrivateArchive.clear();
        QFile::remove(archive);
        download();
        return;
    }
    finish(result);
}

void PackageSource::finish(Result result)
{
    if (!mActive)
        return;
    mActive = false;
    mTimeout.stop();
    mBesideUnpack = false;
    result.downloaded = mDownloaded;
    if (result.unpackFolder.isEmpty())
        result.unpackFolder = mUnpackFolder;
    mUnpackFolder.clear();
    if (result.privateArchive.isEmpty())
        result.privateArchive = mPrivateArchive;
    emit ended(result);
}

void PackageSource::startEarlyUnpack(const QString &partPath)
{
    if (!mActive)
        return;
    discardEarlyUnpack();
    // The elevated copy unpacks only from its private folder, into it.
    QString archive = mDownloadPath;
    if (mRequest.elevatedCopy) {
        if (!elevatedCopyMayUnpackBeforeCheck(mDownloader.PackageUrl()))
            return;  // unpacked from the checked file in the private folder
        if (QFileInfo(partPath).absolutePath() != QFileInfo(mRequest.privateFolder).absoluteFilePath()) {
            LOG(INFO) << "the download is not in the private folder: unpacked once checked";
            return;
        }
        archive = mDownloader.PackagePath();
    }
    // On the GUI thread: the check's end must not overtake the start. Only a leftover of a killed
    // run takes a moment to remove, and that is rare.
    QString reason;
    const QString folder = unpackfolder::create(unpackFolderOf(archive), &reason);
    if (folder.isEmpty()) {
        LOG(INFO) << "the download is unpacked once checked: " << reason.toStdString();
        return;
    }
    mEarlyUnpackFolder = folder;
    mEarlyUnpack = std::make_unique<SevenZipJob>(mRequest.tool);
    refreshWhileUnpacking(*mEarlyUnpack, folder);
    connect(mEarlyUnpack.get(), &SevenZipJob::finished, this, &PackageSource::onEarlyUnpackEnded);
    LOG(INFO) << "unpacking the download while it is checked: " << folder.toStdString();
    mEarlyUnpack->start(partPath, folder);
}

void PackageSource::endEarlyUnpack(bool matched)
{
    if (!mEarlyUnpack)
        return;
    if (!matched) {
        // Whatever the archive put into the folder: the folder is the run's own (unpackfolder.h).
        if (discardEarlyUnpack())
            LOG(INFO) << "the download did not pass its check: its unpack is removed";
        else
            LOG(INFO) << "the download did not pass its check: its unpack could not be removed whole";
        return;
    }
    mChecked = true;
    if (mEarlyUnpack->running()) {
        // The partial file gets the package's name once 7-Zip has let go of it.
        mEarlyUnpackHolds = true;
        mDownloader.HoldPartFile();
        return;
    }
    judgeEarlyUnpack();
}

void PackageSource::onEarlyUnpackEnded(const ExtractionOutcome &outcome)
{
    mEarlyOutcome = outcome;
    if (!mChecked)
        return;  // judged when the check has passed
    judgeEarlyUnpack();
}

void PackageSource::judgeEarlyUnpack()
{
    const bool holds = mEarlyUnpackHolds;
    mEarlyUnpackHolds = false;
    if (!mEarlyOutcome.whole()) {
        // Unpacked again from the checked package, which reports the failure as always.
        LOG(INFO) << "the unpack during the check failed (exit code " << mEarlyOutcome.exitCode << "), discarded";
        discardEarlyUnpack();
    } else {
        if (mEarlyOutcome.exitCode == 1)
            LOG(INFO) << "unzip package warnings, exit code : 1";
        mEarlyUnpack.release()->deleteLater();
        mEarlyUnpacked = true;
    }
    if (holds)
        mDownloader.ReleasePartFile();
}

bool PackageSource::discardEarlyUnpack()
{
    if (mEarlyUnpack) {
        mEarlyUnpack->stop();
        mEarlyUnpack.reset();
    }
    if (mEarlyUnpackHolds) {
        mEarlyUnpackHolds = false;
        mDownloader.ReleasePartFile();
    }
    const bool removed = mEarlyUnpackFolder.isEmpty()
                         || removeUnpackFolder(mEarlyUnpackFolder, "unpack folder of the download's check");
    mEarlyUnpackFolder.clear();
    mEarlyUnpacked = false;
    mChecked = false;
    mEarlyOutcome = ExtractionOutcome();
    return removed;
}
