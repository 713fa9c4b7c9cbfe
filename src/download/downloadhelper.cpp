#include "download/downloadhelper.h"

#include <QFile>
#include <QMetaEnum>
#include <QNetworkRequest>

#include <glog/logging.h>

#include "download/transferpolicy.h"

namespace {

const char kUserAgent[] = "Mozilla/5.0 (Windows NT 10.0; WOW64) Chrome/76.0.3809.132";

// The bytes a "Content-Range: bytes a-b/total" header names.
struct ContentRange {
    qint64 first = -1;  // -1: the header has no such form
    qint64 last = -1;   // -1: no usable last byte (the first may still be known)
};

ContentRange parseContentRange(const QByteArray &header)
{
    const QByteArray value = header.trimmed();
    if (!value.startsWith("bytes "))
        return {};
    const int dash = value.indexOf('-', 6);
    if (dash < 0)
        return {};
    bool ok = false;
    const qint64 first = value.mid(6, dash - 6).trimmed().toLongLong(&ok);
    if (!ok || first < 0)
        return {};
    const int slash = value.indexOf('/', dash);
    const qint64 last = value.mid(dash + 1, slash < 0 ? -1 : slash - dash - 1).trimmed().toLongLong(&ok);
    return {first, ok && last >= first ? last : -1};
}

bool isFatal(QNetworkReply::NetworkError code)
{
    switch (code) {
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::OperationCanceledError:  // also the transfer timeout
    case QNetworkReply::InternalServerError:
    case QNetworkReply::OperationNotImplementedError:
    case QNetworkReply::ServiceUnavailableError:
        return true;
    default:
        return false;
    }
}

}  // namespace

DownloadHelper::DownloadHelper(int partIndex, QObject *parent)
    : QObject(parent)
    , partIndex(partIndex)
{
}

DownloadHelper::~DownloadHelper()
{
    LOG(INFO) << "destroy download helper";
}

void DownloadHelper::StartDownload(QFile *file, const QUrl &packageUrl, const QString &path,
                                   qint64 start, qint64 end, qint64 alreadyDone, qint64 packageSize)
{
    startTime = QDateTime::currentDateTimeUtc();
    LOG(INFO) << "start download : " << packageUrl.toDisplayString(QUrl::RemoveUserInfo).toStdString();
    received = 0;
    startOffset = start;
    endOffset = end;
    lastByte = packageSize > 0 ? qMin(end, packageSize - 1) : end;
    keepFrom = start + qBound<qint64>(0, alreadyDone, qMax<qint64>(0, end - start));
    writtenEnd = keepFrom;
    packageFile = file;
    bodyOffset = kUndecided;
    bodyRead = 0;
    ownAbort = false;
    progressLogged.invalidate();

    if (endOffset <= 0 || startOffset < 0 || endOffset < startOffset) {
        LOG(INFO) << "start end error";
        packageFile = nullptr;
        emit ErrorOccured();
        return;
    }

    localPath = path;
    url = packageUrl;
    sendRequest();
}

void DownloadHelper::sendRequest()
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, QString::fromLatin1(kUserAgent));
    request.setTransferTimeout(download::partTimeoutMs());
    const QByteArray range = "bytes=" + QByteArray::number(keepFrom) + '-' + QByteArray::number(endOffset);
    request.setRawHeader("Range", range);
    // Byte offsets must be those of the package itself, never of a compressed transfer.
    request.setRawHeader("Accept-Encoding", "identity");
    // Redirects are followed, never from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setSslConfiguration(download::secureTlsConfiguration());
    LOG(INFO) << "range: " << range.constData();

    reply = manager.get(request);
    // Back-pressure: Qt stops reading the socket while this much is waiting for the handler, so
    // memory stays bounded and chunks stay small enough to be recycled instead of newly mapped.
    reply->setReadBufferSize(kReadBufferSize);
    connect(reply, &QNetworkReply::finished, this, &DownloadHelper::onFinished);
    connect(reply, &QNetworkReply::readyRead, this, &DownloadHelper::onReadyRead);
    connect(reply, &QNetworkReply::errorOccurred, this, &DownloadHelper::onErrorOccurred);
    connect(reply, &QNetworkReply::metaDataChanged, this, &DownloadHelper::onHeaders);
}

void DownloadHelper::onHeaders()
{
    // An error page is never part of the package; its body (which may not end) is not read.
    // A proxy's demand for credentials (407) goes the way of Qt's own error report.
    const int status = reply ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
    if (status == 206 && keepFrom > startOffset) {
        // A partial answer to the resumed range that is not the one asked for would be given again
        // to every later attempt that asks the same: the part is fetched whole instead.
        const std::string odd = oddResumedAnswer();
        if (!odd.empty())
            fetchWholePartInstead(odd);
        return;
    }
    if (status < 400 || status == 407)
        return;
    if (status == 416 && keepFrom > startOffset) {
        // A server that cannot answer a range starting inside the part would refuse every later
        // attempt the same way: the part is fetched whole instead, and the record keeps the rest.
        fetchWholePartInstead("refused (HTTP 416)");
        return;
    }
    LOG(INFO) << "part " << partIndex << ": http status " << status << ", aborted at its headers";
    // Not from inside the reply's own signal: nothing more of the reply reaches the part, which
    // aborts it once this handler has returned.
    packageFile = nullptr;
    ownAbort = true;
    reply->disconnect(this);
    QMetaObject::invokeMethod(this, &DownloadHelper::failPart, Qt::QueuedConnection);
}

std::string DownloadHelper::oddResumedAnswer() const
{
    const ContentRange range = parseContentRange(reply->rawHeader("Content-Range"));
    if (range.first < 0)
        return "answered without a usable Content-Range";
    if (range.first == keepFrom)
        return {};  // the bytes asked for
    // An answer from the part's first byte (or before it) that holds the whole part is written
    // again from that answer alone, as a 200 with the whole package is; its Content-Range must
    // name the part to its last byte and agree with the body's length, else its bytes may belong
    // elsewhere.
    const QVariant bodyLength = reply->header(QNetworkRequest::ContentLengthHeader);
    const bool lengthAgrees = !bodyLength.isValid() || (range.last >= 0 && bodyLength.toLongLong() == range.last - range.first + 1);
    if (range.first <= startOffset && range.last >= lastByte && lengthAgrees)
        return {};
    std::string what = "answered from byte " + std::to_string(range.first) + " instead of byte " + std::to_string(keepFrom);
    if (!lengthAgrees)
        what += " (" + std::to_string(bodyLength.toLongLong()) + " bytes for the range it names)";
    return what;
}

void DownloadHelper::fetchWholePartInstead(const std::string &why)
{
    // Nothing of this answer is written; the part counts from its first byte, which the record
    // says too, so that a later attempt asks for the whole part even if this one fails.
    forgetResumedBytes(why);
    reply->disconnect(this);
    QMetaObject::invokeMethod(this, &DownloadHelper::requestWholePart, Qt::QueuedConnection);
}

void DownloadHelper::requestWholePart()
{
    if (!packageFile)
        return;  // stopped meanwhile
    if (reply) {
        QNetworkReply *refused = reply;
        reply = nullptr;
        refused->disconnect(this);
        if (!refused->isFinished())
            refused->abort();
        refused->deleteLater();
    }
    bodyOffset = kUndecided;
    bodyRead = 0;
    sendRequest();
}

void DownloadHelper::forgetResumedBytes(const std::string &why)
{
    const qint64 resumed = keepFrom - startOffset;
    LOG(INFO) << "part " << partIndex << ": the resumed range was " << why << ", writing the part again from byte "
              << startOffset;
    keepFrom = startOffset;
    writtenEnd = startOffset;
    emit ResumeRefused(resumed);
}

void DownloadHelper::Abort()
{
    packageFile = nullptr;
    ownAbort = true;
    if (reply) {
        QNetworkReply *running = reply;
        reply = nullptr;
        running->disconnect(this);
        if (running->error() == QNetworkReply::NoError && !running->isFinished())
            running->abort();
        running->deleteLater();
    }
}

qint64 DownloadHelper::bodyOffsetInPackage() const
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 206) {
        const qint64 start = parseContentRange(reply->rawHeader("Content-Range")).first;
        if (start < 0)
            LOG(INFO) << "part " << partIndex << ": partial answer without a usable Content-Range, body not written";
        return start < 0 ? kDiscardBody : start;
    }
    if (status == 200) {
        LOG(INFO) << "part " << partIndex << ": the server ignored the range, keeping bytes "
                  << startOffset << "-" << endOffset << " of the whole package";
        return 0;
    }
    LOG(INFO) << "part " << partIndex << ": http status " << status << ", body not written";
    return kDiscardBody;
}

void DownloadHelper::onReadyRead()
{
    // Qt announces new bytes once; whatever is available is consumed now, in bounded pieces.
    while (packageFile && reply && reply->bytesAvailable() > 0)
        consumeChunk();
}

void DownloadHelper::consumeChunk()
{
    if (bodyOffset == kUndecided) {
        bodyOffset = bodyOffsetInPackage();
        if (bodyOffset != kDiscardBody && bodyOffset <= startOffset && keepFrom > startOffset) {
            // Not the answer to the resumed range: it holds the whole part again (the whole
            // package, or a 206 from the part's first byte). This answer's bytes are written for
            // the whole part, so that nothing of the part comes from two different answers.
            forgetResumedBytes(bodyOffset == 0 ? "answered with the whole package" : "answered from the part's first byte");
        }
    }

    chunk.resize(int(qMin<qint64>(reply->bytesAvailable(), kMaxChunk)));
    const qint64 length = reply->read(chunk.data(), chunk.size());
    if (length <= 0)
        return;
    const qint64 bodyPosition = bodyRead;
    bodyRead += length;
    if (bodyOffset == kDiscardBody)
        return;  // an error page is never written into the package

    // Progress goes into the log at most once a second: a server sending tiny segments would
    // otherwise grow the log faster than the package.
    const bool logProgress = !progressLogged.isValid() || progressLogged.elapsed() >= 1000;
    if (logProgress) {
        progressLogged.restart();
        LOG(INFO) << "part: " << partIndex << " download bytes: " << received;
    }

    // Keep only the bytes of this part's range: a server that ignores Range sends them all.
    const qint64 chunkFirst = bodyOffset + bodyPosition;
    const qint64 chunkLast = chunkFirst + length - 1;
    const qint64 first = qMax(chunkFirst, keepFrom);
    const qint64 last = qMin(chunkLast, lastByte);
    if (last >= first) {
        const qint64 kept = last - first + 1;
        if (!writeAt(first, chunk.constData() + (first - chunkFirst), kept)) {
            // A full disk or a vanished drive: the part fails now, not as a digest mismatch
            // after the whole download.
            failWrite(first);
            return;
        }
        received += kept;
        if (first <= writtenEnd)
            writtenEnd = qMax(writtenEnd, last + 1);

        const qint64 elapsedMs = qMax<qint64>(1, startTime.msecsTo(QDateTime::currentDateTimeUtc()));
        const float speed = float(double(received >> 10) / (double(elapsedMs) / 1000.0) + 0.5);
        if (logProgress)
            LOG(INFO) << "speed : " << speed << " kb/s";
        emit DownloadInfo(speed, kept);
    }

    // The server sends more than the range (the whole package): the part has what it needs.
    if (chunkLast >= endOffset && reply && !reply->isFinished()) {
        ownAbort = true;
        reply->abort();  // runs the finished handler
    }
}

bool DownloadHelper::writeAt(qint64 offset, const char *data, qint64 length)
{
    if (!packageFile->seek(offset))
        return false;
    // A short write (the disk filled up in the middle) goes on until the system names its error.
    qint64 written = 0;
    while (written < length) {
        const qint64 count = packageFile->write(data + written, length - written);
        if (count <= 0)
            return false;
        written += count;
    }
    return true;
}

void DownloadHelper::failWrite(qint64 offset)
{
    LOG(INFO) << "part " << partIndex << ": cannot write " << localPath.toStdString() << " at offset "
              << offset << ": " << packageFile->errorString().toStdString();
    failPart();
}

void DownloadHelper::failPart()
{
    Abort();
    emit ErrorOccured();
}

void DownloadHelper::onErrorOccurred(QNetworkReply::NetworkError code)
{
    if (ownAbort)
        return;
    LOG(INFO) << "net work error : " << int(code) << " cur index : " << partIndex;
    LOG(INFO) << QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(code);
    if (code == QNetworkReply::ProxyAuthenticationRequiredError)
        LOG(INFO) << "part " << partIndex << ": the proxy demands credentials (HTTP 407), the part cannot pass it";
    // A download host that sends https requests to plain http is misconfigured (or an attacker's):
    // the redirect is not followed, and the log names where it pointed.
    if (code == QNetworkReply::InsecureRedirectError && reply) {
        QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        if (target.isEmpty())
            target = reply->header(QNetworkRequest::LocationHeader).toUrl();
        LOG(INFO) << "refused redirect from https to http: " << reply->url().resolved(target).host().toStdString();
    }
    if (isFatal(code)) {
        emit ErrorOccured();
        deleteLater();
    }
}

void DownloadHelper::onFinished()
{
    LOG(INFO) << "finish part " << partIndex;
    if (!ownAbort)
        onReadyRead();  // bytes that arrived with the end of the reply
    if (!reply)
        return;  // the last bytes completed the range and ended the reply already
    if (packageFile)
        packageFile->flush();
    if (reply) {
        reply->deleteLater();
        reply = nullptr;
    }
    packageFile = nullptr;
    emit DownloadFinished();
}
