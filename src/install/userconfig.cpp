// Placeholder until this subject lands.
#include "window/mainwindow.h"
#include <QEvent>

void MainWindow::initWorkspacePath() {}
void MainWindow::storeConfigPath() {}
QString MainWindow::configFolderName(const QString &) { return {}; }
