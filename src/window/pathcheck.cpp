// Placeholder until this subject lands.
#include "window/mainwindow.h"
#include <QEvent>

void MainWindow::checkPath(QString &, bool) {}
void MainWindow::showPathError(const QString &, bool) {}
bool MainWindow::canWrite(const QString &) { return true; }
qint64 MainWindow::diskFreeBytes(const QString &) { return 0; }
QString MainWindow::maxFreeDrive() { return {}; }
QString MainWindow::tempFolder() { return {}; }
void MainWindow::resolvePickedFolder(QString &, bool) {}
void MainWindow::defaultPaths() {}
void MainWindow::commitTypedFolder(bool) {}
void MainWindow::on_button_moreInst_clicked() {}
void MainWindow::on_button_moreSpace_clicked() {}
void MainWindow::on_edit_pathInst_editingFinished() {}
void MainWindow::on_edit_pathSpace_editingFinished() {}
