/*
 * Answers HTTP requests from a local socket and spoils chosen answers on purpose, so that a
 * downloader's recovery can be tested. Bytes collect per socket until a request is whole; it is
 * then recorded and routed to the release answer, the package or a 404. For the package, the Range
 * header gives the part, the part's request count gives the attempt, and the first fault rule
 * matching both shapes the reply. Answers and faults have to be set before the request they are
 * meant for arrives. Everything runs on signals and timers, so the owning thread needs a running
 * event loop.
 */
#include "packageserver.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 302: return "Found";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

}  // namespace

PackageServer::PackageServer(QObject *parent)
    : QObject(parent)
{
    connect(&server, &QTcpServer::newConnection, this, &PackageServer::onNewConnection);
}

// Members are destroyed in reverse order of declaration, so buffers goes before server. The
// lambdas were connected with this object as context, which is why disconnecting from it removes
// them.
PackageServer::~PackageServer()
{
    // The connections still open are the listening server's children and go with it, after the
    // buffers their handlers use: those handlers are let go first.
    for (QTcpSocket *socket : server.findChildren<QTcpSocket *>())
        socket->disconnect(this);
}

// Port 0 lets the system pick a free port. The URLs are built from the port in use, so they are
// usable only after this has succeeded.
bool PackageServer::start()
{
    return server.listen(QHostAddress::LocalHost, 0);
}

QString PackageServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

QString PackageServer::releaseBaseUrl() const
{
    return baseUrl() + QStringLiteral("/fusion-api");
}

void PackageServer::setReleaseAnswer(const QByteArray &body, int status)
{
    releaseBody = body;
    releaseStatus = status;
}

// JSON numbers are doubles here, which hold whole sizes exactly up to 2^53 bytes.
QByteArray PackageServer::releaseJson(const QString &url, const QString &md5, qint64 size)
{
    QJsonObject data;
    data.insert(QStringLiteral("latestAvailableInstaller"), url);
    data.insert(QStringLiteral("installerMd5"), md5);
    data.insert(QStringLiteral("installerSize"), double(size));
    QJsonObject root;
    root.insert(QStringLiteral("code"), 0);
    root.insert(QStringLiteral("msg"), QStringLiteral("ok"));
    root.insert(QStringLiteral("data"), data);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

void PackageServer::setPackage(const QByteArray &content, const QByteArray &path)
{
    package = content;
    packagePath = path;
}

// Attempt 0 makes the rule hold for every request of the part. Fault::None just leaves the list
// empty. The request counts per part are not reset.
void PackageServer::setFault(Fault f, int part)
{
    faults.clear();
    if (f != Fault::None)
        faults.append({f, part, 0});
}

// Rules are tried in the order they were added and the first match wins, so a rule added after a
// setFault for the same part is not reached.
void PackageServer::addFault(Fault f, int part, int attempt)
{
    faults.append({f, part, attempt});
}

int PackageServer::rangeRequestCount() const
{
    return ranges().size();
}

QList<QByteArray> PackageServer::ranges() const
{
    QList<QByteArray> seen;
    for (const Request &request : requests) {
        if (request.headers.contains("range"))
            seen << request.headers.value("range");
    }
    return seen;
}

// Multiplies before dividing, so rounding does not add up over the parts. Each part after the
// first starts one byte before the even sixth: 600 bytes give 0, 99, 199, 299, 399 and 499.
qint64 PackageServer::partFirstByte(int part) const
{
    return part <= 0 ? 0 : part * qint64(package.size()) / 6 - 1;
}

// The last part starting at or before the byte wins. With 600 bytes, start 250 lies past 0, 99 and
// 199 but before 299, so it is part 2. A start past the package's end still counts as part 5.
int PackageServer::partOfRangeStart(qint64 start) const
{
    int part = -1;
    for (int i = 0; i < 6; ++i) {
        if (partFirstByte(i) <= start)
            part = i;
    }
    return part;
}

void PackageServer::onNewConnection()
{
    // Takes every waiting connection, as several may have queued up by the time the signal is
    // handled.
    while (QTcpSocket *socket = server.nextPendingConnection()) {
        buffers.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket]() { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket]() {
            buffers.remove(socket);
            // The socket is still emitting its signal here, so it is deleted later, from the event
            // loop.
            socket->deleteLater();
        });
    }
}

void PackageServer::onReadyRead(QTcpSocket *socket)
{
    // A request may arrive in several reads, so the bytes stay in the map until the headers, and
    // then the body, are complete.
    QByteArray &buffer = buffers[socket];
    buffer += socket->readAll();
    const int headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    Request request;
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() < 2)
        return;
    request.method = requestLine.at(0);
    request.target = requestLine.at(1);
    request.path = request.target;
    if (request.path.startsWith("http://") || request.path.startsWith("https://")) {
        const int pathStart = request.path.indexOf('/', request.path.indexOf("//") + 2);
        request.path = pathStart < 0 ? QByteArray("/") : request.path.mid(pathStart);
    }
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines.at(i).indexOf(':');
        if (colon > 0)
            request.headers.insert(lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed());
    }
    // A request without Content-Length has no body and is complete at the blank line.
    const int length = request.headers.value("content-length", "0").toInt();
    if (buffer.size() < headerEnd + 4 + length)
        return;
    request.body = buffer.mid(headerEnd + 4, length);
    // The buffer is not touched after handle: a reply can close the socket, and the disconnected
    // handler then removes the map entry this reference points into. Recording comes first, so
    // requests left unanswered are listed too.
    buffer.clear();
    requests.append(request);
    handle(socket, request);
}

// Content-Length is derived from the body unless the caller passes its own, which lets a caller
// announce more than it sends here. With close false the caller goes on writing or keeps the
// connection open.
void PackageServer::reply(QTcpSocket *socket, int status, const QByteArray &body,
                          const QList<QByteArray> &extraHeaders, bool close)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    bool hasLength = false;
    for (const QByteArray &header : extraHeaders) {
        head += header + "\r\n";
        hasLength = hasLength || header.toLower().startsWith("content-length:");
    }
    if (!hasLength)
        head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head);
    socket->write(body);
    // disconnectFromHost lets pending bytes go out before it closes.
    if (close)
        socket->disconnectFromHost();
}

// Sends body one byte every intervalMs, then closes the connection (the headers went before).
static void trickle(QTcpSocket *socket, const QByteArray &body, int intervalMs)
{
    // As the socket's child, the timer ends with it if the client leaves early. The counter is
    // shared because it has to outlive this function.
    auto *timer = new QTimer(socket);
    auto sent = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, sent, body] {
        // The close takes a tick of its own: 3 bytes at 100 ms go out at 100, 200 and 300 ms, and
        // the connection closes at 400 ms.
        if (*sent >= body.size()) {
            timer->stop();
            socket->disconnectFromHost();
            return;
        }
        socket->write(body.mid((*sent)++, 1));
        socket->flush();
    });
    timer->start(intervalMs);
}

void PackageServer::handle(QTcpSocket *socket, const Request &request)
{
    if (request.method == "POST" && request.path.endsWith("/setup/getAvailableInstaller")) {
        // When several release modes are on, stall wins over trickle, and trickle over pieces.
        if (releaseStall)
            return;
        if (releaseTrickle) {
            reply(socket, releaseStatus, QByteArray(),
                  {"Content-Type: application/json", "Content-Length: " + QByteArray::number(releaseBody.size())}, false);
            trickle(socket, releaseBody, 100);
            return;
        }
        if (!releaseInPieces) {
            reply(socket, releaseStatus, releaseBody, {"Content-Type: application/json"});
            return;
        }
        // The whole length is announced with the first half, so the client has to wait for the
        // rest. An odd body of 5 bytes splits into 2 and 3.
        const int half = releaseBody.size() / 2;
        reply(socket, releaseStatus, releaseBody.left(half),
              {"Content-Type: application/json", "Content-Length: " + QByteArray::number(releaseBody.size())}, false);
        socket->flush();
        const QByteArray rest = releaseBody.mid(half);
        QTimer::singleShot(300, socket, [socket, rest]() {
            socket->write(rest);
            socket->disconnectFromHost();
        });
        return;
    }
    // The query is cut off for this comparison only; servePackage still finds "?moved" in
    // request.path.
    const QByteArray path = request.path.left(request.path.indexOf('?') < 0 ? request.path.size() : request.path.indexOf('?'));
    if (request.method == "GET" && path == packagePath) {
        servePackage(socket, request);
        return;
    }
    reply(socket, 404, "no such thing");
}

void PackageServer::servePackage(QTcpSocket *socket, const Request &request)
{
    const qint64 size = package.size();
    qint64 first = 0;
    qint64 last = size - 1;
    const QByteArray range = request.headers.value("range");
    bool ranged = false;
    if (range.startsWith("bytes=")) {
        const QList<QByteArray> bounds = range.mid(6).split('-');
        first = bounds.value(0).toLongLong();
        // An end past the package is cut to its last byte: with 600 bytes, "bytes=499-9999" serves
        // 499 to 599.
        last = qMin(size - 1, bounds.value(1).toLongLong());
        ranged = true;
    }
    const int part = ranged ? partOfRangeStart(first) : -1;
    // A missing entry starts at 0, so the first request is attempt 1. Requests without a range are
    // counted under -1.
    const int attempt = ++partRequests[part];
    Fault active = Fault::None;
    for (const FaultRule &rule : qAsConst(faults)) {
        if ((rule.part == -1 || rule.part == part) && (rule.attempt == 0 || rule.attempt == attempt)) {
            active = rule.fault;
            break;
        }
    }
    const bool moved = request.path.contains("?moved");
    // The faults of a resumed range leave a range from the part's first byte alone.
    const bool resumed = ranged && part >= 0 && first > partFirstByte(part);
    const bool resumedFault = active == Fault::Status416WhenResumed || active == Fault::PartStartWhenResumed
                              || active == Fault::MovedToPartStartWhenResumed
                              || active == Fault::MovedToPackageStartWhenResumed
                              || active == Fault::Moved4096LaterWhenResumed || active == Fault::PartStartLabelWhenResumed;
    // The matched rule is dropped for this request without trying later ones, and the request
    // still counts as an attempt.
    if (!resumed && resumedFault)
        active = Fault::None;
    if (active == Fault::PartStartWhenResumed)
        first = partFirstByte(part);
    if (active == Fault::MovedToPartStartWhenResumed || active == Fault::MovedToPackageStartWhenResumed
        || active == Fault::Moved4096LaterWhenResumed) {
        // Keeps the asked length while the start moves. With 60000 bytes, part 1 starts at 9999; a
        // resumed 12000-19998 is 7999 bytes and becomes 9999-17997, 0-7998 or 16096-24094.
        const qint64 length = last - first + 1;
        first = active == Fault::MovedToPartStartWhenResumed      ? partFirstByte(part)
                : active == Fault::MovedToPackageStartWhenResumed ? 0
                                                                  : first + 4096;
        // Near the package's end the moved range is cut short. If its start passes the end
        // altogether, first exceeds last and the answer below is a 416.
        last = qMin(size - 1, first + length - 1);
    }

    switch (active) {
    case Fault::Status500: reply(socket, 500, "<html>server error page</html>"); return;
    case Fault::Status501: reply(socket, 501, "<html>not implemented page</html>"); return;
    case Fault::Status503: reply(socket, 503, "<html>unavailable page</html>"); return;
    case Fault::Status404: reply(socket, 404, "<html>NOT FOUND PAGE</html>"); return;
    case Fault::Status404Endless: {
        reply(socket, 404, QByteArray(), {"Content-Length: 1073741824"}, false);
        // The next 64 KiB whenever the last ones have left, until 64 MiB or the client closes.
        const QByteArray block(64 * 1024, 'x');
        auto feed = [this, socket, block] {
            if (socket->state() != QAbstractSocket::ConnectedState || errorPageBytes >= 64 * 1024 * 1024)
                return;
            // Queues a block only while less than one is waiting, so memory stays bounded however
            // slowly the client reads. The 64 MiB limit counts all such pages together.
            if (socket->bytesToWrite() < block.size()) {
                socket->write(block);
                errorPageBytes += block.size();
            }
        };
        connect(socket, &QTcpSocket::bytesWritten, this, feed);
        feed();
        return;
    }
    case Fault::Status416:
    case Fault::Status416WhenResumed:
        reply(socket, 416, "<html>RANGE NOT SATISFIABLE</html>", {"Content-Range: bytes */" + QByteArray::number(size)});
        return;
    case Fault::Redirect:
        // The redirected request passes through the same rules, so without this test a rule for
        // every attempt would redirect it forever. It also counts as a further attempt of its
        // part.
        if (!moved) {
            reply(socket, 302, "", {"Location: " + packagePath + "?moved"});
            return;
        }
        break;
    case Fault::IgnoreRange:
        reply(socket, 200, package);
        return;
    default:
        break;
    }
    if (!ranged || first > last) {
        if (ranged) {
            reply(socket, 416, "", {"Content-Range: bytes */" + QByteArray::number(size)});
            return;
        }
        reply(socket, 200, package);
        return;
    }
    // Keeps at least one byte. 99-198 becomes 99-178, and both headers describe these 80 bytes, so
    // only a comparison with the asked range shows the loss.
    if (active == Fault::FewerBytes)
        last = qMax(first, last - 20);
    QByteArray body = package.mid(int(first), int(last - first + 1));
    // Length and headers stay right, so only a check of the content can notice this.
    if (active == Fault::WrongContent) {
        for (char &c : body)
            c = char(~c);
    }
    // Only the label changes, not the body. For bytes 100-199 of 600, LateContentRange claims
    // 101-200. For a resumed 150-198, PartStartLabelWhenResumed claims 99-198 over 49 bytes.
    const qint64 claimedFirst = active == Fault::LateContentRange            ? first + 1
                                : active == Fault::PartStartLabelWhenResumed ? partFirstByte(part)
                                                                             : first;
    const qint64 claimedLast = active == Fault::LateContentRange ? qMin(size - 1, last + 1) : last;
    const QByteArray contentRange = "Content-Range: bytes " + QByteArray::number(claimedFirst) + '-'
                                    + QByteArray::number(claimedLast) + '/' + QByteArray::number(size);
    // Both faults promise the full length and send half of it; they differ only in whether the
    // connection then closes.
    if (active == Fault::CloseMidPart || active == Fault::Stall) {
        reply(socket, 206, body.left(body.size() / 2),
              {contentRange, "Content-Length: " + QByteArray::number(body.size())}, false);
        socket->flush();
        if (active == Fault::CloseMidPart)
            socket->disconnectFromHost();
        return;  // a stalled part keeps its connection open and sends nothing more
    }
    if (active == Fault::Trickle) {
        reply(socket, 206, QByteArray(), {contentRange, "Content-Length: " + QByteArray::number(body.size())}, false);
        trickle(socket, body, 10);
        return;
    }
    reply(socket, 206, body, {contentRange});
}
