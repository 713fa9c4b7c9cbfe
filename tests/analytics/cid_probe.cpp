// Prints what a program of this name settles as client id: "folder=", "cid=", "first=" lines.
// The client identity test copies it under other names to see the folder chosen for cid.dat.
#include <QCoreApplication>
#include <QTextStream>

#include "analytics/clientid.h"
#include "download/httphelper.h"

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const QString id = HttpHelper::GetCid();
    out << "folder=" << client_identity::processLauncherFolder() << "\n";
    out << "cid=" << id << "\n";
    out << "first=" << (HttpHelper::isFirstInstall() ? 1 : 0) << "\n";
    return 0;
}
