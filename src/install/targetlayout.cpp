// Placeholder until this subject lands.
#include "window/mainwindow.h"
#include <QEvent>

void MainWindow::getInstallerPath(const QString &) { mFolderName = QStringLiteral("Mirova Render"); }
void MainWindow::copyDefaultContent() {}
QString MainWindow::getFileVersion(const QString &) { return {}; }
