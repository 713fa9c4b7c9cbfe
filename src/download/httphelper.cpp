#include "download/httphelper.h"

#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

#include <glog/logging.h>

#include "core/endpoints.h"
#include "core/logtext.h"
#include "core/offthread.h"
#include "download/downloadhelper.h"
#include "download/releasequery.h"
#include "download/resumerecord.h"
#include "download/transferpolicy.h"
#include "platform/exclusivefile.h"
#include "platform/platform.h"

namespace {

constexpr int kPartCount = 6;

// A URL for the log, without any user name or password it may carry, escaped as any outside text
// (its display form decodes what the service percent-encoded). Signed URLs are long: a larger cap.
std::string loggable(const QString &url)
{
    return logtext::outside(QUrl(url, QUrl::TolerantMode).toDisplayString(QUrl::RemoveUserInfo), 2000);
}

const void *address(const QObject *object)
{
    return static_cast<const void *>(object);
}

// No file system the installer writes to takes a file name of more than 255 bytes (Linux counts
// its UTF-8 bytes, Windows its UTF-16 units, which are never more than the UTF-8 bytes).
constexpr int kMaxNameBytes = 255;

int nameBytes(const QString &name)
{
    return name.toUtf8().size();
}

// The package's file name: the last segment of the URL's path, and only if it is a plain file
// name that stays inside the Downloads folder. Empty otherwise.
QString packageFileName(const QString &url)
{
    const QUrl parsed(url, QUrl::TolerantMode);
    QString name = parsed.fileName(QUrl::FullyDecoded);
    // A "\" is a folder separator on Windows: only the text after the last one counts.
    name = name.mid(name.lastIndexOf(QLatin1Char('\\')) + 1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return {};
    // A name no file system takes could never hold the package: refused before anything is fetched.
    if (nameBytes(name) > kMaxNameBytes)
        return {};
    // The download archive is unpacked into the folder named by the text before its last dot:
    // "..7z" or ".7z" would name the Downloads folder itself (or its parent).
    const QString unpackName = name.left(name.lastIndexOf(QLatin1Char('.')) < 0 ? name.size()
                                                                               : name.lastIndexOf(QLatin1Char('.')));
    if (unpackName.isEmpty() || unpackName == QLatin1String(".") || unpackName == QLatin1String(".."))
        return {};
    // Names Windows keeps for devices (with any extension, in any case) open a device there, and
    // a trailing dot or blank is dropped by Windows: refused for every user alike.
    if (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')))
        return {};
    static const QRegularExpression device(QStringLiteral("^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])$"),
                                           QRegularExpression::CaseInsensitiveOption);
    if (device.match(name.section(QLatin1Char('.'), 0, 0)).hasMatch())
        return {};
    // A control character (DEL and C1 too) or a bidirectional control names no file a user could
    // recognise, and would reach every log line that names the package.
    if (logtext::hasControlCharacters(name))
        return {};
    // Characters Windows refuses in a file name (":" would open an alternate data stream).
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || QStringLiteral("<>:\"/|?*").contains(c))
            return {};
    }
    return name;
}

// The file the parts write: "<package name>.part" beside the package's name. The run creates it new,
// or opens the one of an earlier attempt when its record matches (a plain file with one name only,
// never through a link), and only once its MD5 has been checked is it renamed to the package's
// name, replacing whatever is there as a name.
QString partFilePath(const QString &packagePath)
{
    return packagePath + QStringLiteral(".part");
}

// The working files of a download lie beside its package: the partial file "<stem>.part", its
// record "<stem>.parts" and the record's replacement "<stem>.parts.new". The stem is the package's
// own path, unless
// - the package's name is too long for those names to stay within kMaxNameBytes: then its start,
//   cut at a character, with a tag of the name's MD5, so that other packages keep other names;
// - a folder (the user's, which is left alone) is at one of those names: then "~2", "~3", ... is
//   added to the stem, and the first choice without a folder at its names is taken.
// The choice depends only on the name and the folders beside it, so the next attempt, in this
// process or a later one, finds the partial file and the record again.
struct WorkingNames {
    QString part;
    QString record;
};

const QString kLongestWorkingSuffix = QStringLiteral(".parts.new");
constexpr int kWorkingNameChoices = 9;

QString workingStemName(const QString &name, int choice)
{
    const QString mark = choice > 1 ? QStringLiteral("~%1").arg(choice) : QString();
    const int room = kMaxNameBytes - nameBytes(kLongestWorkingSuffix) - nameBytes(mark);
    if (nameBytes(name) <= room)
        return name + mark;
    const QString tag = QLatin1Char('~')
                        + QString::fromLatin1(QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Md5).toHex().left(8));
    QString cut;
    int bytes = nameBytes(tag);
    for (int i = 0; i < name.size();) {
        const int length = name.at(i).isHighSurrogate() && i + 1 < name.size() ? 2 : 1;
        const QString character = name.mid(i, length);
        bytes += nameBytes(character);
        if (bytes > room)
            break;
        cut += character;
        i += length;
    }
    return cut + tag + mark;
}

WorkingNames workingNames(const QString &packagePath)
{
    const int slash = packagePath.lastIndexOf(QLatin1Char('/'));
    const QString folder = packagePath.left(slash + 1);
    const QString name = packagePath.mid(slash + 1);
    WorkingNames first;
    for (int choice = 1; choice <= kWorkingNameChoices; ++choice) {
        const QString stem = folder + workingStemName(name, choice);
        const WorkingNames names{partFilePath(stem), resumerecord::pathFor(stem)};
        if (choice == 1)
            first = names;
        bool folderThere = false;
        for (const QString &path : {names.part, names.record, names.record + QStringLiteral(".new")})
            folderThere = folderThere || platform::pathKind(path.toStdString()) == platform::PathKind::Folder;
        if (!folderThere)
            return names;
    }
    return first;  // folders everywhere: creating the partial file fails and says so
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

// Only plain web downloads: http or https with a host.
bool isDownloadableUrl(const QString &url)
{
    const QUrl parsed(url, QUrl::TolerantMode);
    const QString scheme = parsed.scheme().toLower();
    return parsed.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
           && !parsed.host().isEmpty();
}

// Inclusive byte range of part `index` (0 to 5) of a package of `size` bytes. Neighbouring parts
// overlap by two bytes and the last one ends at `size`, one past the last byte.
QPair<qint64, qint64> partRange(int index, qint64 size)
{
    const qint64 start = index == 0 ? 0 : index * size / kPartCount - 1;
    const qint64 end = (index + 1) * size / kPartCount;
    return {start, end};
}

// The bytes part `index` can get: its range, less the last part's end one past the package.
qint64 partLength(int index, qint64 size)
{
    const QPair<qint64, qint64> range = partRange(index, size);
    return qMin(range.second, size - 1) - range.first + 1;
}

// How far the partial file is final: bytes before the returned offset are on disk and no part of
// this run writes them again. Each part writes its range front to back (done: its bytes from its
// start without a gap), and a part's last two bytes are the next part's first two, so they count
// only once both parts have written them.
qint64 finalPrefix(const QVector<qint64> &done, qint64 size)
{
    for (int i = 0; i < kPartCount; ++i) {
        const qint64 length = partLength(i, size);
        if (length <= 0)
            continue;
        if (done.at(i) < length) {
            const qint64 written = partRange(i, size).first + done.at(i);
            const qint64 nextStart = i + 1 < kPartCount ? partRange(i + 1, size).first : size;
            return qMax<qint64>(0, qMin(written, nextStart));
        }
    }
    return size;
}

// Whether a record belongs to this release and this split of it; the reason when not.
bool recordMatches(const ResumeRecord &record, const QString &url, qint64 size, const QString &md5,
                   QString *reason)
{
    if (record.url != url || record.size != size || record.md5 != md5.toLower()) {
        *reason = QStringLiteral("the record belongs to another release");
        return false;
    }
    if (record.parts.size() != kPartCount) {
        *reason = QStringLiteral("the record has another number of parts");
        return false;
    }
    for (int i = 0; i < kPartCount; ++i) {
        const QPair<qint64, qint64> range = partRange(i, size);
        const ResumeRecord::Part &part = record.parts.at(i);
        if (part.start != range.first || part.end != range.second || part.done > partLength(i, size)) {
            *reason = QStringLiteral("the record's parts are not this release's");
            return false;
        }
    }
    return true;
}

}  // namespace

QString FileMd5(const QString &filePath)
{
    QFile file(filePath);
    if (!file.exists() || !file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return {};
    QCryptographicHash hash(QCryptographicHash::Md5);
    // Reads in large blocks: the same digest as any block size, with far fewer system calls.
    QByteArray block(1024 * 1024, Qt::Uninitialized);
    qint64 remaining = file.size();
    while (remaining > 0) {
        const qint64 length = file.read(block.data(), qMin<qint64>(remaining, block.size()));
        if (length <= 0)
            break;
        hash.addData(block.constData(), int(length));
        remaining -= length;
    }
    file.close();
    return QString::fromLatin1(hash.result().toHex());
}

// One update of the record, run on a thread of its own: the partial file is synced through a
// descriptor of its own, then the record naming what the sync covered takes the record's name.
struct HttpHelper::RecordJob {
    int descriptor = -1;
    QByteArray text;
    QString path;
    std::string error;  // empty when the record was written
};

HttpHelper::HttpHelper(QObject *parent)
    : QObject(parent)
    , partDone(kPartCount, 0)
    , partRunning(kPartCount, false)
{
    download::useSystemProxies();
    InitConfig();
    for (int i = 0; i < kPartCount; ++i) {
        auto *downloader = new DownloadHelper(i + 1, this);
        connectDownloader(downloader);
        downloaders.append(downloader);
    }
}

HttpHelper::~HttpHelper()
{
    // An abandoned run is kept for the next one, as a failed one is.
    if (runActive)
        takeProgress();
    for (DownloadHelper *downloader : qAsConst(downloaders)) {
        if (downloader)
            downloader->Abort();
    }
    runActive = false;
    digest.cancel();
    waitForRecord();
    if (packageFile)
        recordProgress();
    packageFile.reset();
    waitForRecord();
}

void HttpHelper::InitConfig()
{
    region = endpoints::regionWord().toLower().trimmed();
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
    const QString downloads = QString::fromStdString(
        platform::instance().knownFolder(platform::KnownFolder::Downloads));
    const QString name = packageFileName(url);
    if (downloads.isEmpty() || name.isEmpty())
        return {};
    QString path = downloads + QLatin1Char('/') + name;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path;
}

releasequery::Answer HttpHelper::QueryRelease()
{
    // Release query: a nested loop until the service has answered or the transfer timed out.
    network.setTransferTimeout(download::releaseQueryTimeoutMs());
    LOG(INFO) << "request url : " << loggable(apiBaseUrl + QStringLiteral("/setup/getAvailableInstaller"));
    QNetworkReply *reply = releasequery::post(network, apiBaseUrl);
    // The transfer timeout counts silence only; an answer that trickles in would keep the run
    // waiting for ever. The whole answer has the same time from the request.
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, reply, [reply] {
        LOG(INFO) << "release query: no complete answer within " << download::releaseQueryTimeoutMs() << " ms";
        reply->abort();
    });
    deadline.start(download::releaseQueryTimeoutMs());
    QEventLoop queryLoop;
    connect(reply, &QNetworkReply::finished, &queryLoop, &QEventLoop::quit);
    if (!reply->isFinished())
        queryLoop.exec();
    deadline.stop();
    LOG(INFO) << "http status : " << reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() == QNetworkReply::ProxyAuthenticationRequiredError)
        LOG(INFO) << "release query: the proxy demands credentials (HTTP 407)";
    const QByteArray body = reply->isOpen() ? reply->readAll() : QByteArray();
    reply->deleteLater();

    return releasequery::parseAnswer(body);
}

void HttpHelper::DownloadLatestInstaller()
{
    if (runActive || failPending) {
        LOG(INFO) << "a download is already running";
        return;
    }
    packageFile.reset();
    finishedParts = 0;
    totalSize = 0;
    receivedBytes = 0;

    const releasequery::Answer answer = QueryRelease();
    LOG(INFO) << "RETURN CODE: " << answer.code << " return msg: " << logtext::outside(answer.message);
    if (answer.code != 0) {
        LOG(INFO) << "get download url fail";
        emit DownloadFail(answer.code);
        return;
    }
    if (answer.release.downloadUrl.isEmpty()) {
        LOG(INFO) << "net work nor working fail";
        emit DownloadFail(-1);
        return;
    }

    downloadUrl = answer.release.downloadUrl;
    totalSize = answer.release.size;
    expectedMd5 = answer.release.md5;

    const QString localPath = LocalInstallerPath(downloadUrl);
    if (!isDownloadableUrl(downloadUrl) || localPath.isEmpty()) {
        LOG(INFO) << "refusing download url (needs http or https and a plain file name): "
                  << loggable(downloadUrl);
        emit DownloadFail(0);
        return;
    }
    emit InstallerPath(localPath);

    // Only a file of its own under the package's name can be the package of an earlier run. A link
    // there (or one name of a hard-linked file) leads to something of the user's: it is neither read
    // as the package nor written through; a verified download replaces it as a name.
    const platform::PathKind existing = platform::pathKind(localPath.toStdString());
    if (existing != platform::PathKind::Missing && existing != platform::PathKind::PlainFile)
        LOG(INFO) << "the package's name is taken by " << describe(existing) << ", not used: " << localPath.toStdString();
    // A digest of gigabytes: read off the GUI thread, which keeps serving the window meanwhile.
    const QString localMd5 = existing == platform::PathKind::PlainFile
                                 ? waitOffGuiThread([localPath] { return FileMd5(localPath); })
                                 : QString();
    LOG(INFO) << "local md5 : " << localMd5.toStdString() << " online md5 : " << expectedMd5.toStdString()
              << " url : " << loggable(downloadUrl) << " size : " << totalSize;
    verifiedCopy.clear();
    if (!localMd5.isEmpty() && localMd5 == expectedMd5.toLower()) {
        LOG(INFO) << "md5 equal send finish";
        // A partial download of the same name is of no use beside the verified package.
        waitForRecord();
        const WorkingNames working = workingNames(localPath);
        QFile::remove(working.part);
        resumerecord::remove(working.record);
        emit FileDownloadFinished(0);
        return;
    }

    QEventLoop downloadLoop;
    connect(this, &HttpHelper::FileDownloadFinished, &downloadLoop, &QEventLoop::quit);
    connect(this, &HttpHelper::DownloadFail, &downloadLoop, &QEventLoop::quit);
    StartPartDownloads(downloadUrl, localPath, expectedMd5, totalSize);
    // A part that refused its range has ended the run already; its failure may be signalled yet.
    if (runActive || failPending)
        downloadLoop.exec();
}

void HttpHelper::StartPartDownloads(const QString &url, const QString &localPath,
                                    const QString &md5, qint64 size)
{
    downloadStart = QDateTime::currentDateTime();
    LOG(INFO) << "download url : " << loggable(url) << " local path : " << logtext::outside(localPath, 2000);
    downloadUrl = url;
    expectedMd5 = md5;
    totalSize = size;
    finishedParts = 0;
    receivedBytes = 0;
    verifiedCopy.clear();

    // The last attempt's record is complete before it is read.
    waitForRecord();
    recordFailureLogged = false;

    QDir().mkpath(QFileInfo(localPath).absolutePath());
    packagePath = localPath;
    const WorkingNames working = workingNames(localPath);
    partPath = working.part;
    recordPath = working.record;
    if (partPath != partFilePath(localPath))
        LOG(INFO) << "the download's working files are " << partPath.toStdString()
                  << " and its record: the usual names are too long or taken by a folder";
    // A folder under the package's name could never be replaced by the package: fail before
    // downloading anything.
    if (platform::pathKind(localPath.toStdString()) == platform::PathKind::Folder) {
        LOG(INFO) << "cannot open the package file for writing: " << localPath.toStdString()
                  << ": a folder has that name";
        emit DownloadFail(0);
        return;
    }
    if (!openPartFile(url, md5, size)) {
        emit DownloadFail(0);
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
        const QPair<qint64, qint64> range = partRange(i, size);
        const qint64 length = partLength(i, size);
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
    if (resumerecord::read(recordPath, &record, &reason) && recordMatches(record, url, size, md5, &reason)) {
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
    // Bytes the digest may have read are written again (perhaps from another answer): the check
    // reads the whole file once the parts have ended.
    if (digestUsable)
        LOG(INFO) << "the digest starts again after the download: a part is written again from its start";
    digestUsable = false;
    digest.cancel();
}

void HttpHelper::startDigest()
{
    QString copy;
    if (!verifiedCopyFolder.isEmpty()) {
        copy = verifiedCopyFolder + QLatin1Char('/') + QFileInfo(packagePath).fileName();
        QFile::remove(copy);  // an earlier attempt's copy in the process's own folder
    }
    digest.start(partPath, totalSize, copy);
    digestUsable = true;
    advanceDigest();
}

void HttpHelper::advanceDigest()
{
    if (!digestUsable)
        return;
    takeProgress();
    digest.advance(finalPrefix(partDone, totalSize));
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
        failKeepingProgress();
        return;
    }
    runActive = false;
    packageFile.reset();  // the running record job has a descriptor of its own
    // The judge of every attempt, resumed or not: bytes that are not the release's never get the
    // package's name, and a resumed file that fails here is not resumed again. Most of the file
    // has been digested while the parts arrived; the rest is read now, from the page cache, off
    // the GUI thread (a nested loop waits for it): the window keeps answering.
    if (!digestUsable)
        startDigest();
    emit PartFileComplete(partPath);
    LOG(INFO) << "digest: " << digest.digested() << " of " << totalSize << " bytes when the last part ended";
    digest.finish();
    serveEventsUntilFinished(*digest.thread());
    digestUsable = false;
    // The last record's sync ran beside the digest; the partial file keeps its name until it is done.
    waitForRecord(true);
    const QString md5 = digest.result();
    if (md5.isEmpty())
        LOG(INFO) << "md5 not taken: " << digest.error().toStdString();
    const bool matched = !md5.isEmpty() && md5 == expectedMd5.toLower();
    emit PartFileChecked(matched);
    if (!matched) {
        LOG(INFO) << "md5 mismatch: " << md5.toStdString() << " expected " << expectedMd5.toStdString();
        failCheckedDownload();
        return;
    }
    std::string reason;
    if (!platform::replaceWith(partPath.toStdString(), packagePath.toStdString(), &reason)) {
        LOG(INFO) << "cannot give the package its name " << packagePath.toStdString() << ": " << reason;
        failCheckedDownload();
        return;
    }
    resumerecord::remove(recordPath);
    verifiedCopy = digest.copyPath();
    digest.cancel();  // the thread has ended; nothing more of it is needed
    LOG(INFO) << " emit finish signal ";
    emit FileDownloadFinished(int(downloadStart.secsTo(QDateTime::currentDateTime())));
}

void HttpHelper::failCheckedDownload()
{
    // Nothing of the file, its record or the copy the check wrote is of use any more.
    if (!digest.copyPath().isEmpty())
        QFile::remove(digest.copyPath());
    digest.cancel();
    removePartFile();
    emit DownloadFail(0);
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
    failKeepingProgress();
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
    if (!recordThread && recordClock.isValid() && recordClock.elapsed() >= 1000)
        recordProgress();
}

void HttpHelper::recordProgress()
{
    if (!packageFile || !packageFile->isOpen())
        return;
    if (recordThread) {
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
    record.md5 = expectedMd5.toLower();
    for (int i = 0; i < kPartCount; ++i) {
        const QPair<qint64, qint64> range = partRange(i, totalSize);
        record.parts.append({range.first, range.second, partDone.at(i)});
    }
    // Counted before the sync starts: every byte counted has been written, so the sync covers it.
    auto job = std::make_shared<RecordJob>();
    job->text = record.toJson();
    job->path = recordPath;
    std::string error;
    job->descriptor = platform::duplicateFile(packageFile->handle(), &error);
    if (job->descriptor < 0) {
        if (!recordFailureLogged)
            LOG(INFO) << "cannot record the download's progress: " << error;
        recordFailureLogged = true;
        return;
    }
    recordJob = job;
    recordThread.reset(QThread::create([job] {
        std::string reason;
        if (!platform::syncFile(job->descriptor, &reason))
            job->error = "cannot flush the partial file: " + reason;
        else if (!resumerecord::write(job->path, job->text, &reason))
            job->error = "cannot write the record: " + reason;
        platform::closeFile(job->descriptor);
    }));
    const quint64 number = ++recordJobNumber;
    connect(recordThread.get(), &QThread::finished, this, [this, number] { onRecordJobEnded(number); },
            Qt::QueuedConnection);
    recordThread->start();
}

void HttpHelper::onRecordJobEnded(quint64 number)
{
    if (number != recordJobNumber || !recordThread)
        return;  // already waited for
    waitForRecord();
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

void HttpHelper::waitForRecord(bool serveEvents)
{
    if (!recordThread)
        return;
    if (serveEvents && !recordThread->isFinished()) {
        // The job's own end handler may run in the loop and finish the job (recordThread empty).
        serveEventsUntilFinished(*recordThread);
        if (!recordThread)
            return;
    }
    recordThread->wait();
    if (!recordJob->error.empty() && !recordFailureLogged) {
        LOG(INFO) << "cannot record the download's progress: " << recordJob->error;
        recordFailureLogged = true;
    }
    recordThread.reset();
    recordJob.reset();
}

void HttpHelper::failKeepingProgress()
{
    runActive = false;
    digestUsable = false;
    digest.cancel();
    takeProgress();
    failPending = true;
    if (recordThread)
        return;  // the final counts are recorded once the running job has ended
    recordFinalProgress();
}

void HttpHelper::recordFinalProgress()
{
    recordProgress();
    packageFile.reset();  // closes it; the record job has a descriptor of its own
    if (!recordThread)
        signalFailure();  // nothing could be recorded
}

void HttpHelper::signalFailure()
{
    failPending = false;
    emit DownloadFail(0);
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
