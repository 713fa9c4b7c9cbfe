#include "download/releasequery.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <glog/logging.h>

#include "core/endpoints.h"
#include "core/logtext.h"
#include "download/transferpolicy.h"

namespace releasequery {

QString majorVersion(const QString &installerVersion)
{
    const int dot = installerVersion.indexOf(QLatin1Char('.'));
    if (dot < 0)
        return installerVersion;
    return installerVersion.left(dot + 2);
}

QByteArray requestBody(const QString &installerVersion)
{
    QJsonObject body;
    body.insert(QStringLiteral("clientType"), 1);
    body.insert(QStringLiteral("majorVersion"), majorVersion(installerVersion));
    // QJsonObject keeps its keys sorted, so the text is {"clientType":1,"majorVersion":"2.6"}.
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

QNetworkReply *post(QNetworkAccessManager &manager, const QString &baseUrl)
{
    QNetworkRequest request(QUrl(baseUrl + QStringLiteral("/setup/getAvailableInstaller"),
                                 QUrl::TolerantMode));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setSslConfiguration(download::secureTlsConfiguration());
    QNetworkReply *reply = manager.post(request, requestBody(endpoints::installerVersion()));
    // The answer is a few hundred bytes of JSON; anything beyond the cap is no answer and is not
    // kept in memory.
    // Looked at on every arrival: Qt reports download progress at most every 100 ms, by which time
    // a fast server has sent far more than the cap.
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply] {
        if (reply->bytesAvailable() <= kMaxAnswerBytes || reply->isFinished())
            return;
        LOG(INFO) << "release query: answer larger than " << kMaxAnswerBytes << " bytes, refused";
        reply->abort();
    });
    return reply;
}

Answer parseAnswer(const QByteArray &body)
{
    const QJsonObject root = QJsonDocument::fromJson(body).object();
    Answer answer;
    answer.code = root.value(QStringLiteral("code")).toInt(0);
    answer.message = root.value(QStringLiteral("msg")).toString();

    const QJsonObject data = root.value(QStringLiteral("data")).toObject();
    ReleaseInfo &release = answer.release;
    release.downloadUrl = data.value(QStringLiteral("latestAvailableInstaller")).toString();
    release.md5 = data.value(QStringLiteral("installerMd5")).toString();
    // The size comes as a JSON number; round it to whole bytes (12345.6 -> 12346). A value that
    // is not a number reads as 0.
    const double size = data.value(QStringLiteral("installerSize")).toDouble(0);
    release.size = QString::number(size, 'f', 0).toLongLong();
    release.version = versionFromUrl(release.downloadUrl);
    if (release.downloadUrl.isEmpty())
        return answer;

    // Every later step compares, logs and stores the digest as this text: it is 32 hexadecimal
    // digits, in lower case from here on, or the answer names no release at all.
    if (!isMd5Text(release.md5)) {
        LOG(INFO) << "release query: the answer's MD5 is not 32 hexadecimal digits, no release taken: "
                  << logtext::outside(release.md5);
        answer.release = ReleaseInfo();
        return answer;
    }
    release.md5 = release.md5.toLower();
    // A URL with a control character in it is no URL; the download would log and name files by it.
    if (logtext::hasControlCharacters(release.downloadUrl)) {
        LOG(INFO) << "release query: the answer's download URL holds control characters, no release taken: "
                  << logtext::outside(release.downloadUrl);
        answer.release = ReleaseInfo();
    }
    return answer;
}

bool isMd5Text(const QString &text)
{
    if (text.size() != 32)
        return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F')))
            return false;
    }
    return true;
}

QString versionFromUrl(const QString &downloadUrl)
{
    QString version = downloadUrl.mid(downloadUrl.lastIndexOf(QLatin1Char('-')) + 1);
    version.chop(4);
    return version;
}

QString versionLabel(const QByteArray &answer, const QString &installerVersion)
{
    const QString label = QStringLiteral("Version %1");
    const Answer parsed = parseAnswer(answer);
    if (parsed.code != 0 || parsed.release.downloadUrl.isEmpty())
        return label.arg(installerVersion);
    LOG(INFO) << "version : " << logtext::outside(parsed.release.version);
    return label.arg(parsed.release.version);
}

void queryVersionLabel(QObject *context, const QString &baseUrl,
                       std::function<void(const QString &)> show)
{
    // The manager lives with the window, so a window closed during the query takes it along.
    auto *manager = new QNetworkAccessManager(context);
    manager->setTransferTimeout(download::releaseQueryTimeoutMs());
    QNetworkReply *reply = post(*manager, baseUrl);
    // An answer that trickles in is cut off after the same time from the request.
    QTimer::singleShot(download::releaseQueryTimeoutMs(), reply, [reply] {
        if (!reply->isFinished())
            reply->abort();
    });
    // The answer may arrive in several pieces; only the complete answer is parsed.
    QObject::connect(reply, &QNetworkReply::finished, context, [reply, manager, show]() {
        const QByteArray answer = reply->isOpen() ? reply->readAll() : QByteArray();
        if (reply->error() == QNetworkReply::ProxyAuthenticationRequiredError)
            LOG(INFO) << "release query: the proxy demands credentials (HTTP 407)";
        reply->deleteLater();
        manager->deleteLater();
        if (answer.isEmpty())
            return;  // nothing came back: the label keeps its text
        show(versionLabel(answer, endpoints::installerVersion()));
    });
}

}  // namespace releasequery
