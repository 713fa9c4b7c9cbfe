// Placeholder until this subject lands.
#include "window/mainwindow.h"
#include <QEvent>

void MainWindow::installPython(const QString &) {}
void MainWindow::onPythonOutput() {}
bool MainWindow::needUpdateThumbnailDll(QString &) { return false; }
void MainWindow::updateThumbnailDll(const QString &) {}
void MainWindow::moveWebExtensions() {}
void MainWindow::removeUnpackedFiles() {}
