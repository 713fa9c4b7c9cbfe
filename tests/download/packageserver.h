#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QTcpServer>

class QTcpSocket;

// A small HTTP/1.1 server on 127.0.0.1 (port chosen by the system) standing in for the release
// service and the package host. It answers POST .../setup/getAvailableInstaller with a
// configurable body, serves one package with byte ranges, records every request, and injects
// faults into single parts, on every request of a part or on one attempt of it. Requests in
// absolute form (from a proxy) are served by their path.
class PackageServer : public QObject
{
    Q_OBJECT

public:
    enum class Fault {
        None,
        CloseMidPart,   // full Content-Length, half the bytes, then the connection closes
        Status500,
        Status501,
        Status503,
        Status404,
        Status416,
        Stall,          // headers and half the bytes, then silence
        IgnoreRange,    // 200 with the whole package
        Redirect,       // 302 to the same path with "?moved"
        FewerBytes,     // a complete 206 that is 20 bytes short of the range
        WrongContent,   // the range's bytes inverted
        Status404Endless,  // 404 announcing 1 GiB, then its body as fast as it is read, up to 64 MiB
        Trickle,        // a complete 206, its body one byte every 10 ms
        // Faults of a resumed range, one that starts inside its part; a range from the part's own
        // first byte is served as it should be.
        Status416WhenResumed,    // 416, as if the range could not be satisfied
        PartStartWhenResumed,    // a 206 from the part's first byte instead (Content-Range says so)
        // A 206 for as many bytes as the resumed range asks, but from another first byte, which the
        // Content-Range names (the body holds the bytes it names): from the part's first byte, from
        // the package's first byte, or from 4096 bytes further on than asked.
        MovedToPartStartWhenResumed,
        MovedToPackageStartWhenResumed,
        Moved4096LaterWhenResumed,
        // A 206 whose Content-Range claims the part from its first byte to the asked end, while
        // its body (and Content-Length) holds only the asked bytes.
        PartStartLabelWhenResumed,
        // A 206 whose Content-Range names a first byte one later than the bytes the body holds
        // (the requested ones): every byte seems to belong one further on.
        LateContentRange,
    };

    struct Request {
        QByteArray method;
        QByteArray target;  // as sent: origin form or absolute form
        QByteArray path;    // path and query
        QMap<QByteArray, QByteArray> headers;  // names in lower case
        QByteArray body;
    };

    explicit PackageServer(QObject *parent = nullptr);
    ~PackageServer() override;

    bool start();
    quint16 port() const { return server.serverPort(); }
    QString baseUrl() const;                  // "http://127.0.0.1:<port>"
    QString releaseBaseUrl() const;           // baseUrl() + "/fusion-api"

    // Release answer: status and body; stall = accept the request and never answer; pieces =
    // send the body in two writes 300 ms apart.
    void setReleaseAnswer(const QByteArray &body, int status = 200);
    void setReleaseStall(bool on) { releaseStall = on; }
    void setReleaseInPieces(bool on) { releaseInPieces = on; }
    // Send the answer's headers, then its body one byte every 100 ms.
    void setReleaseTrickle(bool on) { releaseTrickle = on; }
    // A release answer for a package URL, MD5 text and size.
    static QByteArray releaseJson(const QString &url, const QString &md5, qint64 size);

    void setPackage(const QByteArray &content, const QByteArray &path = "/pkg/MirovaRender-2.6.2.0100.zip");
    QString packageUrl() const { return baseUrl() + QString::fromLatin1(packagePath); }
    // Fault for every request of part `part` (0 to 5), or of every part with -1; replaces the
    // faults set before. A range belongs to the part whose range holds its first byte, so a
    // resumed range (it starts inside its part) belongs to its part too.
    void setFault(Fault fault, int part = -1);
    // Adds a fault for the `attempt`-th request of part `part` only (1 = its first request).
    void addFault(Fault fault, int part, int attempt);

    QList<Request> requests;
    int rangeRequestCount() const;
    // The Range headers of the requests, in the order they came.
    QList<QByteArray> ranges() const;
    qint64 errorPageBytes = 0;  // body bytes sent on Status404Endless pages

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void handle(QTcpSocket *socket, const Request &request);
    void servePackage(QTcpSocket *socket, const Request &request);
    void reply(QTcpSocket *socket, int status, const QByteArray &body,
               const QList<QByteArray> &extraHeaders = {}, bool close = true);
    int partOfRangeStart(qint64 start) const;
    qint64 partFirstByte(int part) const;  // the first byte of part `part`'s range (0 to 5)

    struct FaultRule {
        Fault fault = Fault::None;
        int part = -1;    // -1: every part
        int attempt = 0;  // 0: every request of the part
    };

    QTcpServer server;
    QMap<QTcpSocket *, QByteArray> buffers;
    QByteArray releaseBody;
    int releaseStatus = 200;
    bool releaseStall = false;
    bool releaseInPieces = false;
    bool releaseTrickle = false;
    QByteArray package;
    QByteArray packagePath;
    QList<FaultRule> faults;
    QMap<int, int> partRequests;  // requests so far per part
};
