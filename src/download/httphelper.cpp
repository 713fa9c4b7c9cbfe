#include "download/httphelper.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <glog/logging.h>

#include "core/edition.h"
#include "core/endpoints.h"
#include "core/logtext.h"
#include "core/md5.h"
#include "download/downloadhelper.h"
#include "download/packagenaming.h"
#include "download/partlayout.h"
#include "download/releaseclient.h"
#include "download/resumerecord.h"
#include "download/resumerecordwriter.h"
#include "download/transferpolicy.h"
#include "platform/exclusivefile.h"
#include "platform/platform.h"

using partlayout::kPartCount;
using packagenaming::loggableUrl;

namespace {

const void *address(const QObject *object)
{
    return static_cast<const void *>(object);
}

const char *describe(platform::PathKind kind)
{
    switch (kind) {
    case platform::PathKind::Missing: return "nothing";
    case platform::PathKind::PlainFile: return "a file";
    case platform::PathKind::HardLinkedFile: return "a file with further hard links";
    case platform::PathKind::Link: return "a link";
    case platform::PathKind::Folder: return "a folder";
    case platform::PathKind::Other: return "not a file";
    }
    return "unknown";
}

}  // namespace

HttpHelper::HttpHelper(QObject *parent)
    : QObject(parent)
    , recordWriter(std::make_unique<ResumeRecordWriter>())
    , partDone(kPartCount, 0)
    , partRunning(kPartCount, false)
{
    // The outcomes may also be taken by queued connections.
    qRegisterMetaType<DownloadedPackage>();
    qRegisterMetaType<failure::Failure>();
    download::useSystemProxies();
    InitConfig();
    releaseClient = std::make_unique<ReleaseClient>(apiBaseUrl);
    connect(releaseClient.get(), &ReleaseClient::Answered, this, &HttpHelper::onReleaseAnswered);
    connect(recordWriter.get(), &ResumeRecordWriter::JobEnded, this, &HttpHelper::onRecordJobEnded);
    for (int i = 0; i < kPartCount; ++i) {
        auto *downloader = new DownloadHelper(i + 1, this);
        connectDownloader(downloader);
        downloaders.append(downloader);
    }
}

HttpHelper::~HttpHelper()
{
    // A package in Downloads being digested: its thread reads no more than the file.
    if (localDigestThread)
        localDigestThread->wait();
    // An abandoned run is kept for the next one, as a failed one is.
    if (runActive)
        takeProgress();
    for (DownloadHelper *downloader : qAsConst(downloaders)) {
        if (downloader)
            downloader->Abort();
    }
    runActive = false;
    digest.cancel();
    joinRecordJob();
    if (packageFile && recordServesLaterRuns())
        recordProgress();
    packageFile.reset();
    joinRecordJob();
}

void HttpHelper::InitConfig()
{
    region = edition::region();
    apiBaseUrl = endpoints::releaseBaseUrl(region);
}

void HttpHelper::connectDownloader(DownloadHelper *downloader)
{
    connect(downloader, &DownloadHelper::DownloadInfo, this, &HttpHelper::UpdateDownloadInfo);
    connect(downloader, &DownloadHelper::DownloadFinished, this, &HttpHelper::SubPartFinished);
    connect(downloader, &DownloadHelper::DownloadFinished, downloader, &QObject::deleteLater);
    connect(downloader, &DownloadHelper::ErrorOccured, this, &HttpHelper::DownloadFailSlot);
    connect(downloader, &DownloadHelper::ResumeRefused, this, &HttpHelper::PartResumeRefused);
}

QString HttpHelper::LocalInstallerPath(const QString &url) const
{
    return packagenaming::packagePath(
        QString::fromStdString(platform::instance().knownFolder(platform::KnownFolder::Downloads)), url);
}

void HttpHelper::DownloadLatestInstaller()
{
    if (attemptActive) {
        LOG(INFO) << "a download is already running";
        return;
    }
    attemptActive = true;
    packageFile.reset();
    finishedParts = 0;
    totalSize = 0;
    receivedBytes = 0;
    releaseClient->Query();  // onReleaseAnswered follows from the event loop
}

void HttpHelper::onReleaseAnswered(const releasequery::Answer &answer)
{
    if (!attemptActive)
        return;
    LOG(INFO) << "RETURN CODE: " << answer.code << " return msg: " << logtext::outside(answer.message);
    if (answer.code != 0) {
        LOG(INFO) << "get download url fail";
        failAttempt(failure::withCode(failure::Reason::ReleaseRefused, answer.code));
        return;
    }
    if (answer.release.downloadUrl.isEmpty()) {
        LOG(INFO) << "net work nor working fail";
        failAttempt(failure::of(failure::Reason::NoRelease));
        return;
    }

    downloadUrl = answer.release.downloadUrl;
    totalSize = answer.release.size;
    expectedMd5 = md5::normalised(answer.release.md5);

    const QString namedPath = LocalInstallerPath(downloadUrl);
    if (!packagenaming::isDownloadableUrl(downloadUrl) || namedPath.isEmpty()) {
        LOG(INFO) << "refusing download url (needs http or https and a plain file name): "
                  << loggableUrl(downloadUrl);
        failAttempt(failure::of(failure::Reason::UnusableRelease));
        return;
    }
    // A folder of the user's at the package's name could never be replaced by the package: it is
    // left alone, and the package (of this run or of an earlier one) has a name of its own beside it.
    const QString localPath = usablePackagePath(namedPath);
    emit InstallerPath(localPath);

    // Only a file of its own under the package's name can be the package of an earlier run. A link
    // there (or one name of a hard-linked file) leads to something of the user's: it is neither read
    // as the package nor written through; a verified download replaces it as a name.
    const platform::PathKind existing = platform::pathKind(localPath.toStdString());
    if (existing != platform::PathKind::Missing && existing != platform::PathKind::PlainFile)
        LOG(INFO) << "the package's name is taken by " << describe(existing) << ", not used: " << localPath.toStdString();
    if (existing != platform::PathKind::PlainFile) {
        onLocalDigest(localPath, QString());
        return;
    }
    // A digest of gigabytes: read off the GUI thread, which keeps serving the window meanwhile.
    // The thread gets copies only; its result comes back through the queued end handler.
    auto result = std::make_shared<QString>();
    localDigestThread.reset(QThread::create([localPath, result] { *result = md5::ofFile(localPath); }));
    connect(localDigestThread.get(), &QThread::finished, this, [this, localPath, result] {
        if (!localDigestThread)
            return;
        const QString path = localPath;
        const QString localMd5 = *result;
        localDigestThread->wait();  // it is ending: no more than its last instructions
        localDigestThread.reset();
        onLocalDigest(path, localMd5);
    }, Qt::QueuedConnection);
    localDigestThread->start();
}

void HttpHelper::onLocalDigest(const QString &localPath, const QString &localMd5)
{
    LOG(INFO) << "local md5 : " << localMd5.toStdString() << " online md5 : " << expectedMd5.toStdString()
              << " url : " << loggableUrl(downloadUrl) << " size : " << totalSize;
    verifiedCopy.clear();
    if (md5::matches(localMd5, expectedMd5)) {
        LOG(INFO) << "md5 equal send finish";
        // A partial download of the same name is of no use beside the verified package.
        joinRecordJob();
        const packagenaming::WorkingNames working = packagenaming::workingNames(localPath);
        QFile::remove(working.part);
        resumerecord::remove(working.record);
        finishAttempt({localPath, QString(), expectedMd5, 0});
        return;
    }
    StartPartDownloads(downloadUrl, localPath, expectedMd5, totalSize);
}

QString HttpHelper::usablePackagePath(const QString &path) const
{
    const QString free = packagenaming::freePackagePath(path);
    if (free != path)
        LOG(INFO) << "a folder has the package's name " << path.toStdString() << ", left alone: the package is "
                  << free.toStdString();
    return free;
}

void HttpHelper::finishAttempt(const DownloadedPackage &package)
{
    QMetaObject::invokeMethod(this, [this, package] {
        attemptActive = false;
        emit FileDownloadFinished(package);
    }, Qt::QueuedConnection);
}

void HttpHelper::failAttempt(const failure::Failure &failure)
{
    LOG(INFO) << "download attempt failed: " << failure::name(failure.reason) << " (code " << failure.code << ")";
    QMetaObject::invokeMethod(this, [this, failure] {
        attemptActive = false;
        emit DownloadFail(failure);
    }, Qt::QueuedConnection);
}

void HttpHelper::StartPartDownloads(const QString &url, const QString &localPath,
                                    const QString &md5, qint64 size)
{
    attemptActive = true;
    downloadStart = QDateTime::currentDateTime();
    LOG(INFO) << "download url : " << loggableUrl(url) << " local path : " << logtext::outside(localPath, 2000);
    downloadUrl = url;
    expectedMd5 = md5::normalised(md5);
    totalSize = size;
    finishedParts = 0;
    receivedBytes = 0;
    verifiedCopy.clear();

    // The last attempt's record is complete before it is read.
    joinRecordJob();
    recordFailureLogged = false;

    // No digest could ever match: nothing is fetched for it.
    if (expectedMd5.isEmpty()) {
        LOG(INFO) << "refusing the download: its MD5 is not 32 hexadecimal digits: " << logtext::outside(md5);
        failAttempt(failure::of(failure::Reason::UnusableRelease));
        return;
    }

    // With a private folder the download never touches Downloads: a later run of the user finds
    // there neither a package nor a partial file of this one.
    const QString wantedPath = privateFolder.isEmpty() ? localPath
                                                       : privateFolder + QLatin1Char('/') + QFileInfo(localPath).fileName();
    QDir().mkpath(QFileInfo(wantedPath).absolutePath());
    packagePath = usablePackagePath(wantedPath);
    const packagenaming::WorkingNames working = packagenaming::workingNames(packagePath);
    partPath = working.part;
    recordPath = working.record;
    if (partPath != packagenaming::partFilePath(packagePath))
        LOG(INFO) << "the download's working files are " << partPath.toStdString()
                  << " and its record: the usual names are too long or taken by a folder";
    // Folders at every name the package could have: fail before downloading anything.
    if (platform::pathKind(packagePath.toStdString()) == platform::PathKind::Folder) {
        LOG(INFO) << "cannot open the package file for writing: " << packagePath.toStdString()
                  << ": a folder has that name";
        failAttempt(failure::of(failure::Reason::PackageFileUnusable));
        return;
    }
    if (!openPartFile(url, expectedMd5, size)) {
        failAttempt(failure::of(failure::Reason::PackageFileUnusable));
        return;
    }

    runActive = true;
    startDigest();
    partRunning.fill(false, kPartCount);
    for (const qint64 done : qAsConst(partDone))
        receivedBytes += done;
    if (receivedBytes > 0)  // the bar starts where the last attempt stopped
        emit DownloadProgress(0.0f, int(receivedBytes * 100 / totalSize));
    recordClock.restart();

    const QUrl packageUrl(url, QUrl::TolerantMode);
    for (int i = 0; i < kPartCount; ++i) {
        const QPair<qint64, qint64> range = partlayout::partRange(i, size);
        const qint64 length = partlayout::partLength(i, size);
        if (length > 0 && partDone.at(i) >= length) {
            LOG(INFO) << "part " << i + 1 << " is complete on disk, not requested";
            ++finishedParts;
            continue;
        }
        LOG(INFO) << "need new helper: " << i << " " << address(downloaders.at(i));
        if (!downloaders.at(i)) {
            LOG(INFO) << "need new helper: " << i;
            auto *downloader = new DownloadHelper(i + 1, this);
            downloaders[i] = downloader;
            connectDownloader(downloader);
        }
        if (partDone.at(i) > 0)
            LOG(INFO) << "part " << i + 1 << " resumes at byte " << range.first + partDone.at(i) << " ("
                      << partDone.at(i) << " bytes of it on disk)";
        partRunning[i] = true;
        downloaders.at(i)->StartDownload(packageFile.get(), packageUrl, partPath, range.first, range.second,
                                         partDone.at(i), size);
        if (!runActive)
            return;  // the part refused its range and the run has failed
    }
    if (finishedParts == kPartCount)  // every part was on disk already: only the check is left
        verifyDownload();
}

bool HttpHelper::openPartFile(const QString &url, const QString &md5, qint64 size)
{
    partDone.fill(0, kPartCount);
    ResumeRecord record;
    QString reason;
    if (resumerecord::read(recordPath, &record, &reason) && partlayout::recordMatches(record, url, size, md5, &reason)) {
        std::string error;
        const int descriptor = platform::openExistingFile(partPath.toStdString(), &error);
        if (descriptor < 0) {
            reason = QStringLiteral("the partial file cannot be used: ") + QString::fromStdString(error);
        } else {
            packageFile = std::make_unique<QFile>();
            if (!packageFile->open(descriptor, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
                reason = QStringLiteral("the partial file cannot be opened: ") + packageFile->errorString();
                packageFile.reset();
                platform::closeFile(descriptor);
            } else if (packageFile->size() != size) {
                reason = QStringLiteral("the partial file has %1 bytes, not %2").arg(packageFile->size()).arg(size);
                packageFile.reset();
            } else {
                qint64 onDisk = 0;
                for (int i = 0; i < kPartCount; ++i) {
                    partDone[i] = record.parts.at(i).done;
                    onDisk += partDone.at(i);
                }
                LOG(INFO) << "resuming the download: " << onDisk << " bytes of the parts on disk in "
                          << partPath.toStdString();
                return true;
            }
        }
    }
    LOG(INFO) << "downloading every part from its start: " << reason.toStdString();

    // Whatever lies under the partial file's name (a leftover, a link): the name goes, never what
    // a link there points to; the same for the record.
    removePartFile();
    std::string error;
    const int descriptor = platform::createNewFile(partPath.toStdString(), &error);
    if (descriptor < 0) {
        LOG(INFO) << "cannot open the package file for writing: " << partPath.toStdString() << ": " << error;
        return false;
    }
    // Every chunk is written at its offset.
    packageFile = std::make_unique<QFile>();
    if (!packageFile->open(descriptor, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        LOG(INFO) << "cannot open the package file for writing: " << partPath.toStdString() << ": "
                  << packageFile->errorString().toStdString();
        packageFile.reset();
        platform::closeFile(descriptor);
        removePartFile();
        return false;
    }
    // The partial file has the package's size from the start: a later attempt knows it as this
    // download's by its size, and a disk that cannot hold it (Windows allocates) says so now.
    if (size > 0 && !packageFile->resize(size)) {
        LOG(INFO) << "cannot write " << partPath.toStdString() << " at offset 0: "
                  << packageFile->errorString().toStdString();
        packageFile.reset();
        removePartFile();
        return false;
    }
    return true;
}

void HttpHelper::UpdateDownloadInfo(float speed, qint64 doneBytes)
{
    if (!runActive)
        return;
    receivedBytes += doneBytes;
    const qint64 percent = totalSize > 0 ? receivedBytes * 100 / totalSize : 0;
    if (!progressLogged.isValid() || progressLogged.elapsed() >= 1000) {  // once a second at most
        progressLogged.restart();
        LOG(INFO) << "total bytes: " << receivedBytes << " progress : " << percent;
    }
    emit DownloadProgress(speed, int(percent));
    advanceDigest();
    recordProgressSoon();
}

void HttpHelper::PartResumeRefused(qint64 resumedBytes)
{
    if (!runActive)
        return;
    receivedBytes -= resumedBytes;  // the part's bytes arrive once more
    // The record stops claiming the resumed bytes now, not only at the next second or when the
    // attempt fails: whatever ends this process, the next one asks for the whole part.
    if (recordServesLaterRuns())
        recordProgress();
    // Bytes the digest may have read are written again (perhaps from another answer): the check
    // reads the whole file once the parts have ended.
    if (digestUsable)
        LOG(INFO) << "the digest starts again after the download: a part is written again from its start";
    digestUsable = false;
    digest.cancel();
}

void HttpHelper::startDigest()
{
    digest.start(partPath, totalSize);
    digestUsable = true;
    advanceDigest();
}

void HttpHelper::advanceDigest()
{
    if (!digestUsable)
        return;
    takeProgress();
    digest.advance(partlayout::finalPrefix(partDone, totalSize));
}

void HttpHelper::SubPartFinished()
{
    auto *finished = qobject_cast<DownloadHelper *>(sender());
    const int slot = downloaders.indexOf(finished);
    if (slot >= 0) {
        if (partRunning.at(slot))
            partDone[slot] = finished->Done();
        partRunning[slot] = false;
        downloaders[slot] = nullptr;  // it deletes itself
    }
    if (!runActive)
        return;

    ++finishedParts;
    LOG(INFO) << "finish number: " << finishedParts;
    if (finishedParts != kPartCount) {
        if (recordServesLaterRuns())
            recordProgress();
        return;
    }
    verifyDownload();
}

void HttpHelper::verifyDownload()
{
    LOG(INFO) << " all finish ";
    if (receivedBytes < totalSize) {
        LOG(INFO) << "download incomplete: " << receivedBytes << " of " << totalSize << " bytes";
        failKeepingProgress(failure::Reason::TransferIncomplete);
        return;
    }
    runActive = false;
    packageFile.reset();  // the running record job has a descriptor of its own
    // The judge of every attempt, resumed or not: bytes that are not the release's never get the
    // package's name, and a resumed file that fails here is not resumed again. Most of the file
    // has been digested while the parts arrived; the rest is read now, from the page cache, off
    // the GUI thread, which goes on serving the window until the digest's thread has ended.
    if (!digestUsable)
        startDigest();
    emit PartFileComplete(partPath);
    LOG(INFO) << "digest: " << digest.digested() << " of " << totalSize << " bytes when the last part ended";
    checking = true;
    connect(digest.thread(), &QThread::finished, this, &HttpHelper::continueCheck, Qt::QueuedConnection);
    digest.finish();
    // The digest's thread may have ended before (a file it could not read), and no record job
    // may be running: the check goes on from the event loop in any case.
    QMetaObject::invokeMethod(this, &HttpHelper::continueCheck, Qt::QueuedConnection);
}

void HttpHelper::continueCheck()
{
    // The last record's sync runs beside the digest; the partial file keeps its name until both
    // have ended.
    if (!checking || recordWriter->busy() || (digest.thread() && !digest.thread()->isFinished()))
        return;
    checking = false;
    if (digest.thread())
        digest.thread()->wait();  // it has ended but for its last instructions
    digestUsable = false;
    const QString md5 = digest.result();
    if (md5.isEmpty())
        LOG(INFO) << "md5 not taken: " << digest.error().toStdString();
    const bool matched = md5::matches(md5, expectedMd5);
    if (matched)
        LOG(INFO) << "md5 checked: " << md5.toStdString();
    partFileHeld = false;
    offeringHold = matched;
    emit PartFileChecked(matched);
    offeringHold = false;
    if (!matched) {
        LOG(INFO) << "md5 mismatch: " << md5.toStdString() << " expected " << expectedMd5.toStdString();
        failCheckedDownload(failure::Reason::ChecksumMismatch);
        return;
    }
    if (partFileHeld) {
        LOG(INFO) << "the checked file keeps its working name until its reader lets go of it";
        awaitingRelease = true;
        return;
    }
    namePackage();
}

void HttpHelper::HoldPartFile()
{
    if (!offeringHold) {
        LOG(INFO) << "the partial file can be held only while a check that matched is announced; not held";
        return;
    }
    partFileHeld = true;
}

void HttpHelper::ReleasePartFile()
{
    if (!partFileHeld)
        return;
    partFileHeld = false;
    if (!awaitingRelease)
        return;  // let go inside the announcement: the name is given once it has returned
    awaitingRelease = false;
    namePackage();
}

void HttpHelper::namePackage()
{
    std::string reason;
    if (!platform::replaceWith(partPath.toStdString(), packagePath.toStdString(), &reason)) {
        LOG(INFO) << "cannot give the package its name " << packagePath.toStdString() << ": " << reason;
        failCheckedDownload(failure::Reason::PackageNotNamed);
        return;
    }
    resumerecord::remove(recordPath);
    verifiedCopy = privateFolder.isEmpty() ? QString() : packagePath;
    digest.cancel();  // the thread has ended; nothing more of it is needed
    LOG(INFO) << " emit finish signal ";
    finishAttempt({packagePath, verifiedCopy, expectedMd5, int(downloadStart.secsTo(QDateTime::currentDateTime()))});
}

void HttpHelper::failCheckedDownload(failure::Reason reason)
{
    // Nothing of the file or its record is of use any more.
    digest.cancel();
    removePartFile();
    failAttempt(failure::of(reason));
}

void HttpHelper::DownloadFailSlot()
{
    LOG(INFO) << "error orccured";
    if (runActive)
        takeProgress();  // before the parts let go of their counts
    for (DownloadHelper *&downloader : downloaders) {
        LOG(INFO) << "item address " << address(downloader);
        if (downloader) {
            downloader->Abort();
            downloader->deleteLater();
            downloader = nullptr;
        }
    }
    if (!runActive)
        return;
    failKeepingProgress(failure::Reason::TransferFailed);
}

void HttpHelper::takeProgress()
{
    for (int i = 0; i < kPartCount; ++i) {
        if (partRunning.at(i) && downloaders.at(i))
            partDone[i] = downloaders.at(i)->Done();
    }
}

void HttpHelper::recordProgressSoon()
{
    // Once a second at most, and never a second job while one runs (a slow disk sets the pace).
    if (recordServesLaterRuns() && !recordWriter->busy() && recordClock.isValid() && recordClock.elapsed() >= 1000)
        recordProgress();
}

void HttpHelper::recordProgress()
{
    if (!packageFile || !packageFile->isOpen())
        return;
    if (recordWriter->busy()) {
        recordWanted = true;
        return;
    }
    recordWanted = false;
    recordClock.restart();
    if (runActive)
        takeProgress();

    ResumeRecord record;
    record.url = downloadUrl;
    record.size = totalSize;
    record.md5 = expectedMd5;
    for (int i = 0; i < kPartCount; ++i) {
        const QPair<qint64, qint64> range = partlayout::partRange(i, totalSize);
        record.parts.append({range.first, range.second, partDone.at(i)});
    }
    // Counted before the sync starts: every byte counted has been written, so the sync covers it.
    std::string error;
    if (!recordWriter->start(packageFile->handle(), record.toJson(), recordPath, &error))
        noteRecordError(error);
}

void HttpHelper::onRecordJobEnded(const QString &error)
{
    noteRecordError(error.toStdString());
    if (checking) {
        continueCheck();
        return;
    }
    if (failPending) {
        if (packageFile)
            recordFinalProgress();  // the job that ended was an earlier one
        else
            signalFailure();
        return;
    }
    if (recordWanted && runActive)
        recordProgress();
}

void HttpHelper::noteRecordError(const std::string &error)
{
    if (error.empty() || recordFailureLogged)
        return;
    LOG(INFO) << "cannot record the download's progress: " << error;
    recordFailureLogged = true;
}

void HttpHelper::joinRecordJob()
{
    noteRecordError(recordWriter->join());
}

void HttpHelper::failKeepingProgress(failure::Reason reason)
{
    runActive = false;
    digestUsable = false;
    digest.cancel();
    takeProgress();
    failPending = true;
    pendingFailure = failure::of(reason);
    if (recordWriter->busy())
        return;  // the final counts are recorded once the running job has ended
    recordFinalProgress();
}

void HttpHelper::recordFinalProgress()
{
    recordProgress();
    packageFile.reset();  // closes it; the record job has a descriptor of its own
    if (!recordWriter->busy())
        signalFailure();  // nothing could be recorded
}

void HttpHelper::signalFailure()
{
    failPending = false;
    failAttempt(pendingFailure);
}

void HttpHelper::removePartFile()
{
    if (!recordPath.isEmpty())
        resumerecord::remove(recordPath);
    if (partPath.isEmpty() || platform::pathKind(partPath.toStdString()) == platform::PathKind::Missing)
        return;
    if (!QFile::remove(partPath))
        LOG(INFO) << "cannot remove the part file " << partPath.toStdString();
}
