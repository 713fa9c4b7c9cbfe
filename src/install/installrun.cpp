// Placeholder until this subject lands.
#include "window/mainwindow.h"
#include <QEvent>

void MainWindow::startInstall() {}
void MainWindow::onPackageDownloaded(int) {}
void MainWindow::onExtractOutput() {}
void MainWindow::onExtractFinished(int, QProcess::ExitStatus) {}
