// Placeholder until this subject lands.
#include "window/mainwindow.h"
#include <QEvent>

#include <cstdlib>
void MainWindow::on_button_install_clicked() {}
void MainWindow::on_button_launch_clicked() { std::exit(0); }
