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
#include "download/downloadhelper.h"
#include "download/releasequery.h"
#include "download/transferpolicy.h"
#include "platform/platform.h"

namespace {

constexpr int kPartCount = 6;

// A URL for the log, without any user name or password it may carry.
std::string loggable(const QString &url)
{
    return QUrl(url, QUrl::TolerantMode).toDisplayString(QUrl::RemoveUserInfo).toStdString();
}

const void *address(const QObject *object)
{
    return static_cast<const void *>(object);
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
    // Characters Windows refuses in a file name (":" would open an alternate data stream).
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || QStringLiteral("<>:\"/|?*").contains(c))
            return {};
    }
    return name;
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

HttpHelper::HttpHelper(QObject *parent)
    : QObject(parent)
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
    for (DownloadHelper *downloader : qAsConst(downloaders)) {
        if (downloader)
            downloader->Abort();
    }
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

void HttpHelper::DownloadLatestInstaller()
{
    if (runActive) {
        LOG(INFO) << "a download is already running";
        return;
    }
    packageFile.reset();
    finishedParts = 0;
    totalSize = 0;
    receivedBytes = 0;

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

    const releasequery::Answer answer = releasequery::parseAnswer(body);
    LOG(INFO) << "RETURN CODE: " << answer.code << " return msg: " << answer.message.toStdString();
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

    const QString localMd5 = FileMd5(localPath);
    LOG(INFO) << "local md5 : " << localMd5.toStdString() << " online md5 : " << expectedMd5.toStdString()
              << " url : " << loggable(downloadUrl) << " size : " << totalSize;
    if (!localMd5.isEmpty() && localMd5 == expectedMd5.toLower()) {
        LOG(INFO) << "md5 equal send finish";
        emit FileDownloadFinished(0);
        return;
    }

    QEventLoop downloadLoop;
    connect(this, &HttpHelper::FileDownloadFinished, &downloadLoop, &QEventLoop::quit);
    connect(this, &HttpHelper::DownloadFail, &downloadLoop, &QEventLoop::quit);
    StartPartDownloads(downloadUrl, localPath, expectedMd5, totalSize);
    if (runActive)  // a part that refused its range has ended the run already
        downloadLoop.exec();
}

void HttpHelper::StartPartDownloads(const QString &url, const QString &localPath,
                                    const QString &md5, qint64 size)
{
    downloadStart = QDateTime::currentDateTime();
    LOG(INFO) << "download url : " << loggable(url) << " local path : " << localPath.toStdString();
    downloadUrl = url;
    expectedMd5 = md5;
    totalSize = size;
    finishedParts = 0;
    receivedBytes = 0;

    QDir().mkpath(QFileInfo(localPath).absolutePath());
    packageFile = std::make_unique<QFile>(localPath);
    // Write-only empties an earlier file of that name; every chunk is written at its offset.
    if (!packageFile->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        LOG(INFO) << "cannot open the package file for writing: " << localPath.toStdString() << ": "
                  << packageFile->errorString().toStdString();
        packageFile.reset();
        emit DownloadFail(0);
        return;
    }

    runActive = true;
    const QUrl packageUrl(url, QUrl::TolerantMode);
    for (int i = 0; i < kPartCount; ++i) {
        const QPair<qint64, qint64> range = partRange(i, size);
        LOG(INFO) << "need new helper: " << i << " " << address(downloaders.at(i));
        if (!downloaders.at(i)) {
            LOG(INFO) << "need new helper: " << i;
            auto *downloader = new DownloadHelper(i + 1, this);
            downloaders[i] = downloader;
            connectDownloader(downloader);
        }
        downloaders.at(i)->StartDownload(packageFile.get(), packageUrl, localPath, range.first, range.second);
        if (!runActive)
            return;  // the part refused its range and the run has failed
    }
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
}

void HttpHelper::SubPartFinished()
{
    const int slot = downloaders.indexOf(qobject_cast<DownloadHelper *>(sender()));
    if (slot >= 0)
        downloaders[slot] = nullptr;  // it deletes itself
    if (!runActive)
        return;

    ++finishedParts;
    LOG(INFO) << "finish number: " << finishedParts;
    if (finishedParts != kPartCount)
        return;

    LOG(INFO) << " all finish ";
    const QString localPath = packageFile->fileName();
    endRun();
    if (receivedBytes < totalSize) {
        LOG(INFO) << "download incomplete: " << receivedBytes << " of " << totalSize << " bytes";
        emit DownloadFail(0);
        return;
    }
    const QString md5 = FileMd5(localPath);
    if (md5.isEmpty() || md5 != expectedMd5.toLower()) {
        LOG(INFO) << "md5 mismatch: " << md5.toStdString() << " expected " << expectedMd5.toStdString();
        emit DownloadFail(0);
        return;
    }
    LOG(INFO) << " emit finish signal ";
    emit FileDownloadFinished(int(downloadStart.secsTo(QDateTime::currentDateTime())));
}

void HttpHelper::DownloadFailSlot()
{
    LOG(INFO) << "error orccured";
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
    endRun();
    emit DownloadFail(0);
}

void HttpHelper::endRun()
{
    runActive = false;
    packageFile.reset();  // closes it
}
