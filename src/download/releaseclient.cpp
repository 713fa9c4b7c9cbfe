#include "download/releaseclient.h"

#include <QNetworkReply>
#include <QNetworkRequest>

#include <glog/logging.h>

#include "download/packagenaming.h"
#include "download/transferpolicy.h"

ReleaseClient::ReleaseClient(const QString &baseUrl, QObject *parent)
    : QObject(parent)
    , baseUrl(baseUrl)
{
    // The transfer timeout counts silence only; an answer that trickles in would keep the run
    // waiting for ever. The whole answer has the same time from the request.
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, this, [this] {
        if (!reply)
            return;
        if (reply->isFinished()) {  // ended without its finished reaching us: answered now
            onFinished();
            return;
        }
        LOG(INFO) << "release query: no complete answer within " << download::releaseQueryTimeoutMs() << " ms";
        reply->abort();  // finished follows, queued: an empty answer
    });
}

ReleaseClient::~ReleaseClient()
{
    if (reply) {
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void ReleaseClient::Query()
{
    if (reply) {  // abandoned: its answer never arrives
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    deadline.stop();
    network.setTransferTimeout(download::releaseQueryTimeoutMs());
    LOG(INFO) << "request url : "
              << packagenaming::loggableUrl(baseUrl + QStringLiteral("/setup/getAvailableInstaller"));
    reply = releasequery::post(network, baseUrl);
    // Queued: the answer is always handed on from the event loop, even when the reply ends inside
    // post (an unusable URL).
    QNetworkReply *const asked = reply;
    connect(reply, &QNetworkReply::finished, this, [this, asked] {
        if (asked == reply)
            onFinished();
    }, Qt::QueuedConnection);
    deadline.start(download::releaseQueryTimeoutMs());
}

void ReleaseClient::onFinished()
{
    deadline.stop();
    QNetworkReply *const answered = reply;
    reply = nullptr;
    LOG(INFO) << "http status : " << answered->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (answered->error() == QNetworkReply::ProxyAuthenticationRequiredError)
        LOG(INFO) << "release query: the proxy demands credentials (HTTP 407)";
    const QByteArray body = answered->isOpen() ? answered->readAll() : QByteArray();
    answered->deleteLater();
    emit Answered(releasequery::parseAnswer(body));
}
