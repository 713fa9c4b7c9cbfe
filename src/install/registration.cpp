// Placeholder until this subject lands.
#include "window/mainwindow.h"
#include <QEvent>

void MainWindow::registerInstallation() {}
void MainWindow::registerUserProfiles() {}
void MainWindow::setRegistryValue(const QString &, const QString &, const QVariant &, bool) {}
