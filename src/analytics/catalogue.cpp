// Placeholder until this subject lands.
#include "window/mainwindow.h"
#include <QEvent>

// Each of these members has an empty body, so a call returns at once and ignores the arguments it
// gets.
void MainWindow::initTracking() {}
void MainWindow::reportEvent(const QString &, const QMap<QString, QString> &, const QMap<QString, int> &, bool) {}
void MainWindow::reportDownloadResult(const QString &, int, int, int) {}
void MainWindow::reportInstallResult(const QString &, int, int) {}
void MainWindow::reportInstallStartClick() {}
