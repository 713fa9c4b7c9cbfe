// How the window reacts to the user (dragging, click areas, folder fields, buttons) and how it
// shows the download: progress, speed, failure with retry, the help link and the fatal box.
#include "window/mainwindow.h"

#include <QDebug>
#include <QCloseEvent>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTimer>

#include <glog/logging.h>

#include "ui_mainwindow.h"
#include "window/clickarea.h"

namespace {

QString shown(QString path)
{
    return path.replace(QLatin1Char('/'), QLatin1Char('\\'));
}

}  // namespace

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && watched == ui->widget_drag) {
            mDragging = true;
            mDragOrigin = mouse->globalPos() - pos();
            return true;
        }
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (watched == this) {
            // A click on the window's background ends the editing of a folder field, which
            // commits the typed folder through the focus-out below.
            if (ui->edit_pathInst->hasFocus())
                ui->edit_pathInst->clearFocus();
            else if (ui->edit_pathSpace->hasFocus())
                ui->edit_pathSpace->clearFocus();
        }
        if (mouse->button() != Qt::LeftButton)
            break;
        if (watched == ui->widget_drag) {
            mDragging = false;
            return true;
        }
        if (watched == ui->widget_layoutcus) {
            on_button_custom_clicked();
            return true;
        }
        if (watched == ui->widget_cur) {
            on_button_cur_clicked();
            return true;
        }
        if (watched == ui->widget_all) {
            on_button_all_clicked();
            return true;
        }
        if (watched == ui->widget_install && ui->widget_install->isEnabled()) {
            on_button_install_clicked();
            return true;
        }
        break;
    }
    case QEvent::MouseMove:
        if (mDragging) {
            move(static_cast<QMouseEvent *>(event)->globalPos() - mDragOrigin);
            return true;
        }
        break;
    case QEvent::FocusIn:
        if (watched == ui->edit_pathInst || watched == ui->edit_pathSpace) {
            auto *edit = static_cast<QLineEdit *>(watched);
            if (edit == ui->edit_pathInst) {
                ui->label_warnInstall->hide();
            } else {
                ui->label_warnSpace->hide();
                placeCustomPanel();
            }
            // Select the whole text once the click that gave the focus has been handled.
            QTimer::singleShot(0, edit, &QLineEdit::selectAll);
            updateEditStyles();
            setInstallEnabled(false);  // no install while a folder is being edited
        }
        break;
    case QEvent::FocusOut:
        if (watched == ui->edit_pathInst) {
            commitTypedFolder(true);
            ui->edit_pathInst->deselect();
        } else if (watched == ui->edit_pathSpace) {
            commitTypedFolder(false);
            updateEditStyles();
            ui->edit_pathSpace->deselect();
        }
        break;
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // The window never closes by itself: either the run finishes first, or the process ends
    // the way the close button ends it.
    event->ignore();
    if (!ui->button_close->isEnabled()) {
        LOG(INFO) << "close request ignored while the installation runs";
        return;
    }
    LOG(INFO) << "close request";
    on_button_close_clicked();
}

void MainWindow::on_button_min_clicked()
{
    showMinimized();
}

void MainWindow::on_button_close_clicked()
{
    // Without a package file the user gave up before the download could finish.
    if (!mRun.hasPackageFile())
        mReporter.reportDownloadResult(QStringLiteral("cancel"), 0, 0, 0);
    emit endRequested();
}

void MainWindow::on_check_term_stateChanged(int arg1)
{
    mTermsState = arg1;
    setInstallEnabled(mTermsState == Qt::Checked && !mPathError);
}

void MainWindow::chooseScope(bool currentUserOnly)
{
    const QString &folder = currentUserOnly ? mRun.installPath() : mRun.programPath();
    ui->edit_pathInst->setText(shown(folder));
    mRun.setCurrentUserOnly(currentUserOnly);
    mRun.setTargetPath(folder);
    QLabel *chosenIcon = currentUserOnly ? ui->label_curicon : ui->label_allicon;
    QLabel *chosenText = currentUserOnly ? ui->label_cur : ui->label_all;
    QLabel *otherIcon = currentUserOnly ? ui->label_allicon : ui->label_curicon;
    QLabel *otherText = currentUserOnly ? ui->label_all : ui->label_cur;
    chosenIcon->setStyleSheet(QStringLiteral("image: url(:/image/radio_on.png)"));
    chosenText->setStyleSheet(QStringLiteral("color:rgba(255, 255, 255, 0.6)"));
    otherIcon->setStyleSheet(QStringLiteral("image: url(:/image/radio_off.png)"));
    otherText->setStyleSheet(QStringLiteral("color:rgba(255, 255, 255, 0.4)"));
    mCurrentUserArea->setChecked(currentUserOnly);
    mAllUsersArea->setChecked(!currentUserOnly);
    updateShieldIcon();
    ui->label_warnInstall->hide();
    updateEditStyles();
    mRun.initWorkspacePath();
}

void MainWindow::on_button_cur_clicked()
{
    chooseScope(true);
}

void MainWindow::on_button_all_clicked()
{
    chooseScope(false);
}

void MainWindow::on_button_custom_clicked()
{
    if (!ui->widget_custom->isHidden()) {
        setFixedSize(650, 368);
        ui->widget_select->setFixedSize(650, 88);
        ui->widget_path->setFixedSize(650, 88);
        ui->label_cusicon->setStyleSheet(QStringLiteral("image:url(:/image/chevron_down.png)"));
        ui->widget_custom->hide();
        setWorkspaceEditable(ui->button_moreSpace->isEnabled());
    } else {
        setFixedSize(650, 450);
        ui->widget_select->setFixedSize(650, 170);
        ui->widget_path->setFixedSize(650, 170);
        ui->label_cusicon->setStyleSheet(QStringLiteral("image:url(:/image/chevron_up.png)"));
        ui->widget_custom->show();
        setWorkspaceEditable(ui->button_moreSpace->isEnabled());
        placeCustomPanel();
    }
    mCustomArea->setChecked(!ui->widget_custom->isHidden());
}

void MainWindow::on_button_retry_clicked()
{
    ui->button_retry->hide();
    ui->label_tip->hide();
    ui->label_info->hide();
    ui->bar_progress->setValue(0);
    mRun.retryInstall();
}

void MainWindow::on_button_install_clicked()
{
    if (mPathError)
        return;

    // The compact layout. The custom panel fixed the larger size, so the fixed sizes go back
    // (a plain resize would be clamped to them and leave a blank band under the run).
    setFixedSize(650, 368);
    ui->widget_select->setFixedSize(650, 88);
    ui->widget_path->setFixedSize(650, 88);
    ui->label_cusicon->setStyleSheet(QStringLiteral("image:url(:/image/chevron_down.png)"));
    ui->widget_custom->hide();
    mCustomArea->setChecked(false);

    mRun.installOrHandOver();
}

void MainWindow::on_button_launch_clicked()
{
    if (mRun.startLauncher() != platform::LaunchResult::NoDesktopUser) {
        emit endRequested();
        return;
    }
    // An administrator's run with nobody to start the application as: it is not started with
    // those rights. The window stays and tells the user where to start it from instead; the tip
    // line widens and wraps as for a failure's message.
    ui->label_tip->setWordWrap(true);
    ui->label_tip->setGeometry(25, 236, 600, 40);
    ui->label_tip->setText(tr("Mirova Render was not started with administrator rights. "
                              "Start it from the Start menu or the desktop shortcut."));
    ui->label_tip->show();
    announce(ui->label_tip);
}

void MainWindow::onDownloadProgress(float speed, int percent)
{
    // A late report must not bring the bar back while the failure is shown.
    if (!ui->button_retry->isHidden())
        return;
    ui->bar_progress->setValue(percent);
    mLastSpeed = speed;
    mLastPercent = percent;
    if (!mRefreshTimer->isActive())
        mRefreshTimer->start();
}

void MainWindow::showDownloadSpeed()
{
    if (!mRefreshTimer->isActive())
        return;
    QString unit = QStringLiteral("KB/s");
    double value = mLastSpeed;
    if (value > 1024.0) {
        value *= 0.0009765625;
        unit = QStringLiteral("MB/s");
    }
    ui->label_info->setText(tr("Downloading...%1%, %2%3")
                                .arg(QString::number(mLastPercent), QString::number(value, 'f', 2), unit));
}

void MainWindow::showDownloadFailed(int errorCode)
{
    mRefreshTimer->stop();
    qDebug() << "download failed";
    LOG(INFO) << "recieve DownloadFail signal " << errorCode;
    ui->label_info->setText(tr("Disconnected, Click the button above to retry"));
    ui->label_info->show();
    ui->bar_progress->hide();
    ui->button_retry->show();
    announce(ui->label_info);
    offerFocus(ui->button_retry);
    // The slow-download link may already stand; the failure is then not reported again.
    if (ui->label_tip->isHidden()) {
        mReporter.reportDownloadResult(QStringLiteral("error"), 0, errorCode, 0);
        ui->label_tip->setTextFormat(Qt::RichText);
        ui->label_tip->setText(helpLinkText());
        ui->label_tip->show();
        announce(ui->label_tip);
    }
}

void MainWindow::onDownloadTimeout()
{
    qDebug() << "time out";
    if (ui->bar_progress->value() < 100) {
        ui->label_tip->setTextFormat(Qt::RichText);
        ui->label_tip->setText(helpLinkText());
        ui->label_tip->show();
        announce(ui->label_tip);
    }
}

void MainWindow::showInstallFailed(const QString &message)
{
    ui->label_info->setText(tr("Installation failed"));
    ui->label_info->show();
    ui->bar_progress->hide();
    // The message is longer than the tips: the tip line widens to the window and wraps, around
    // the same centre.
    ui->label_tip->setWordWrap(true);
    ui->label_tip->setGeometry(25, 236, 600, 40);
    // The message may name files of the package or folders the user typed: shown as it reads.
    ui->label_tip->setTextFormat(Qt::PlainText);
    ui->label_tip->setText(message);
    ui->label_tip->show();
    ui->button_retry->show();
    announce(ui->label_info);
    announce(ui->label_tip);
    offerFocus(ui->button_retry);
}

void MainWindow::showElevationRefused(const QString &message)
{
    // The choice stays as it was: the user may click install again or choose the current user.
    ui->label_warnInstall->setWordWrap(true);
    ui->label_warnInstall->setText(message);
    ui->label_warnInstall->show();
    announce(ui->label_warnInstall);
}

void MainWindow::showFatalError(const QString &message)
{
    QMessageBox box;
    box.setIcon(QMessageBox::Warning);
    box.setText(tr("Installation failed"));
    // The message may name a folder the user typed: its characters are text, never markup.
    const QString text = message.toHtmlEscaped();
    if (mLanguage.contains(QLatin1String("zh")))
        box.setInformativeText(QStringLiteral("<br>") + text + QStringLiteral("<br><br><br>"));
    else
        box.setInformativeText(QStringLiteral("<nobr>") + text + QStringLiteral("</nobr>"));
    box.exec();
    emit endRequested();
}
