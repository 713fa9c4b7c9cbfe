// The two ends of an installation: the install control (here, or handed over to an elevated copy
// of the installer) and the launch of the installed application.
#include "install/installrun.h"

#include <QCoreApplication>
#include <QDebug>

#include <glog/logging.h>

#include "analytics/usagereporter.h"
#include "install/elevation.h"
#include "platform/platform.h"

void InstallRun::installOrHandOver()
{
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
        emit handedOver();  // the elevated copy carries on
        return;
    }

    startInstall();
}

bool InstallRun::startLauncher() const
{
    // The platform layer starts it through the shell as the signed-in desktop user (on Windows
    // explorer.exe with the quoted path in backslash form), also when this process is elevated.
    const QString launcher = mTargetPath + QStringLiteral("/mirova_launcher.exe");
    const bool requested = platform::instance().startAsDesktopUser(launcher.toStdString());
    LOG(INFO) << "launch : " << launcher.toStdString() << " requested: " << requested;
    return requested;
}

void InstallRun::reportInstallStartClick()
{
    const QString permission = mNeedElevation ? QStringLiteral("all") : QStringLiteral("current");
    mReporter.reportEvent(QStringLiteral("A_installer_install_start_click"),
                          {{QStringLiteral("permission"), permission}}, {}, false);
}
