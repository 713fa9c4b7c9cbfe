// A standalone fault-injecting package host for the shell fault tests: the download tests' own
// PackageServer on 127.0.0.1 with a port the system picks.
//
//   fault_server PACKAGE_FILE FAULT PART [CONTROL_FILE]
//
// Serves PACKAGE_FILE as /packages/<its name> with byte ranges and answers the release query
// (base URL <printed>/fusion-api) with its URL, MD5 and size. FAULT is one of none, close-mid-part,
// 503, stall, ignore-range, redirect; PART is 0..5 or -1 for every part. Writing "none" into
// CONTROL_FILE ends the fault (a later retry finds a healthy server). Prints "port N" first, then
// one line per request: "request <method> <path> range=<range header>".
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <QTimer>

#include <cstdio>

#include "packageserver.h"

namespace {

bool faultOf(const QString &name, PackageServer::Fault *fault)
{
    static const QMap<QString, PackageServer::Fault> faults = {
        {QStringLiteral("none"), PackageServer::Fault::None},
        {QStringLiteral("close-mid-part"), PackageServer::Fault::CloseMidPart},
        {QStringLiteral("503"), PackageServer::Fault::Status503},
        {QStringLiteral("stall"), PackageServer::Fault::Stall},
        {QStringLiteral("ignore-range"), PackageServer::Fault::IgnoreRange},
        {QStringLiteral("redirect"), PackageServer::Fault::Redirect},
    };
    if (!faults.contains(name))
        return false;
    *fault = faults.value(name);
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    PackageServer::Fault fault;
    if (args.size() < 4 || !faultOf(args.at(2), &fault)) {
        std::fprintf(stderr, "usage: fault_server PACKAGE_FILE FAULT PART [CONTROL_FILE]\n");
        return 2;
    }
    QFile file(args.at(1));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(args.at(1)));
        return 2;
    }
    const QByteArray package = file.readAll();
    const QString control = args.size() > 4 ? args.at(4) : QString();

    PackageServer server;
    server.setPackage(package, "/packages/" + QFileInfo(args.at(1)).fileName().toUtf8());
    server.setFault(fault, args.at(3).toInt());
    if (!server.start())
        return 1;
    // The package URL carries the port, known once the server listens.
    server.setReleaseAnswer(PackageServer::releaseJson(
        server.packageUrl(),
        QString::fromLatin1(QCryptographicHash::hash(package, QCryptographicHash::Md5).toHex()),
        package.size()));
    std::printf("port %d\n", server.port());
    std::fflush(stdout);

    int printed = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (; printed < server.requests.size(); ++printed) {
            const PackageServer::Request &request = server.requests.at(printed);
            std::printf("request %s %s range=%s\n", request.method.constData(), request.path.constData(),
                        request.headers.value("range").constData());
        }
        std::fflush(stdout);
        if (!control.isEmpty()) {
            QFile controlFile(control);
            if (controlFile.open(QIODevice::ReadOnly) && controlFile.readAll().trimmed() == "none")
                server.setFault(PackageServer::Fault::None);
        }
    });
    poll.start(100);
    return app.exec();
}
