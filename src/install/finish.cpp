// The two ends of an installation: the install control (here, or handed over to an elevated copy
// of the installer) and the launch of the installed application.
#include "window/mainwindow.h"

#include <QCoreApplication>
#include <QDebug>

#include <glog/logging.h>

#include "install/elevation.h"
#include "install/sevenzip.h"
#include "platform/platform.h"
#include "ui_mainwindow.h"
#include "window/processend.h"

void MainWindow::on_button_install_clicked()
{
    if (mPathError)
        return;

    // The compact layout.
    resize(650, 368);
    ui->widget_select->resize(650, 88);
    ui->widget_path->resize(650, 88);
    ui->widget_custom->hide();

    if (elevation::needed(mCurrentUserOnly, mNeedElevation)) {
        const QString ownPath = QCoreApplication::applicationFilePath();
        qDebug() << "cmd : " << ownPath;
        const QString parameters =
            elevation::parameterText(mTargetPath, mWorkSpacePath, mFreshInstall, mCurrentUserOnly);
        const std::uint32_t lastError =
            platform::instance().startElevated(ownPath.toStdString(), parameters.toStdString());
        qDebug() << "return : " << (lastError == 0) << " last error" << lastError;
        LOG(INFO) << "last error : " << (lastError == 0) << " " << lastError;
        // Declined: the window stays and the install control asks again on the next click.
        if (lastError == platform::kErrorCancelled)
            return;
        sevenzip::removeTool();
        endProcessNow(0);  // the elevated copy carries on
    }

    startInstall();
}

void MainWindow::on_button_launch_clicked()
{
    // The platform layer starts it through the shell as the signed-in desktop user (on Windows
    // explorer.exe with the quoted path in backslash form), also when this process is elevated.
    const QString launcher = mTargetPath + QStringLiteral("/mirova_launcher.exe");
    const bool requested = platform::instance().startAsDesktopUser(launcher.toStdString());
    LOG(INFO) << "launch : " << launcher.toStdString() << " requested: " << requested;
    sevenzip::removeTool();
    endProcessNow(0);
}
