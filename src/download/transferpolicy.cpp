/*
 * Holds the network settings that transfers share: time limits, TLS requirements and the choice of
 * proxy. The time limits fall back to constants unless an override is set, and the installed proxy
 * factory asks isLoopbackHost about each query before it turns to the system's settings.
 */
#include "download/transferpolicy.h"

#include <QHostAddress>
#include <QNetworkProxyFactory>
#include <QSslSocket>

namespace download {

namespace {

constexpr int kReleaseQueryTimeoutMs = 3000;
constexpr int kPartTimeoutMs = 60000;

// Zero or a negative value means no override, so setting 0 brings the default back.
int releaseQueryOverrideMs = 0;
int partOverrideMs = 0;

// The system's proxies for everything but loopback: a local service is never sent through a
// corporate proxy, which could not reach it anyway.
class SystemProxyFactory : public QNetworkProxyFactory
{
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override
    {
        if (isLoopbackHost(query.peerHostName()))
            return {QNetworkProxy(QNetworkProxy::NoProxy)};
        return systemProxyForQuery(query);
    }
};

}  // namespace

int releaseQueryTimeoutMs()
{
    return releaseQueryOverrideMs > 0 ? releaseQueryOverrideMs : kReleaseQueryTimeoutMs;
}

int partTimeoutMs()
{
    return partOverrideMs > 0 ? partOverrideMs : kPartTimeoutMs;
}

void setTransferTimeoutsForTesting(int releaseQueryMs, int partMs)
{
    releaseQueryOverrideMs = releaseQueryMs;
    partOverrideMs = partMs;
}

QSslConfiguration secureTlsConfiguration()
{
    // This is a copy: the process-wide default stays as it is, so a request gets these rules only
    // when it is given this configuration.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    return configuration;
}

void useSystemProxies()
{
    static bool installed = false;
    if (installed)
        return;
    // Installing a second factory would delete the one in use, so later calls do nothing.
    installed = true;
    // Qt takes ownership of the factory.
    QNetworkProxyFactory::setApplicationProxyFactory(new SystemProxyFactory);
}

// Decides from the text alone, without a name lookup: "LOCALHOST." passes, "[::1]" is stripped to
// "::1" and passes, while "example.com" yields a null address and is refused.
bool isLoopbackHost(const QString &host)
{
    QString name = host.trimmed().toLower();
    if (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    if (name == QLatin1String("localhost") || name.endsWith(QLatin1String(".localhost")))
        return true;
    if (name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']')))
        name = name.mid(1, name.size() - 2);
    const QHostAddress address(name);
    return !address.isNull() && address.isLoopback();
}

}  // namespace download
