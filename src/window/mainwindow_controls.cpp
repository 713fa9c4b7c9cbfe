// Placeholder until this subject lands.
#include "window/mainwindow.h"
#include <QEvent>

#include <cstdlib>
bool MainWindow::eventFilter(QObject *watched, QEvent *event) { return QMainWindow::eventFilter(watched, event); }
void MainWindow::on_button_min_clicked() {}
void MainWindow::on_button_close_clicked() { std::exit(0); }
void MainWindow::on_check_term_stateChanged(int) {}
void MainWindow::on_button_cur_clicked() {}
void MainWindow::on_button_all_clicked() {}
void MainWindow::on_button_custom_clicked() {}
void MainWindow::on_button_retry_clicked() {}
void MainWindow::onDownloadProgress(float, int) {}
void MainWindow::showDownloadSpeed() {}
void MainWindow::showDownloadFailed(int) {}
void MainWindow::onDownloadTimeout() {}
void MainWindow::showFatalError(const QString &) { std::exit(0); }
