// Prints what a program of this name settles as client id: "folder=", "cid=", "first=" lines.
// The client identity test copies it under other names to see the folder chosen for cid.dat.
#include <QCoreApplication>
#include <QTextStream>

#include "analytics/clientid.h"
#include "analytics/measurementclient.h"

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const QString id = MeasurementClient::GetCid();
    out << "folder=" << client_identity::processLauncherFolder() << "\n";
    out << "cid=" << id << "\n";
    out << "first=" << (MeasurementClient::isFirstInstall() ? 1 : 0) << "\n";
    return 0;
}
