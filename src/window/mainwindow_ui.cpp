// Placeholder until this subject lands.
#include "window/mainwindow.h"
#include <QEvent>

void MainWindow::initUi() {}
void MainWindow::updateEditStyles() {}
void MainWindow::setInstallEnabled(bool) {}
void MainWindow::setWorkspaceEditable(bool) {}
void MainWindow::updateShieldIcon() {}
void MainWindow::placeCustomPanel() {}
void MainWindow::applyLanguageLayout(const QString &language) { mLanguage = language; }
void MainWindow::setTermsText(const QString &) {}
QString MainWindow::helpLinkText() const { return {}; }
