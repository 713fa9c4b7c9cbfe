#include <QApplication>
#include <QDir>
#include <QLocale>
#include <QStandardPaths>
#include <QTranslator>

#include <glog/logging.h>

#include "app/crashevidence.h"
#include "app/silentinstall.h"
#include "app/startup.h"
#include "core/endpoints.h"
#include "core/logtext.h"
#include "platform/console.h"
#include "platform/hardening.h"
#include "platform/windowsystem.h"
#include "app/installerapp.h"

namespace {

// The file log in the application-configuration location, once the application object exists;
// returns its folder.
QString startLogging(const char *argv0)
{
    const QString logFolder = startup::logFolder(
        QCoreApplication::applicationFilePath(),
        QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));
    QDir().mkpath(logFolder);

    google::InitGoogleLogging(argv0);
    google::SetLogDestination(google::GLOG_INFO,
                              (logFolder + QStringLiteral("/set_up_install_")).toLocal8Bit().constData());
    LOG(INFO) << "log folder: " << logFolder.toStdString();
    if (!crashevidence::directToLog(logFolder))
        LOG(INFO) << "no crash evidence in the log file";
    endpoints::logOverrides();
    crashevidence::crashOnRequest();
    return logFolder;
}

// The unattended installation: no window, so no display and no GUI application object.
[[noreturn]] void runUnattended(int argc, char *argv[])
{
    // Started from a console, the Windows GUI program writes to it (no-op on Linux).
    platform::attachParentConsole();
    QCoreApplication app(argc, argv);
    const QString logFolder = startLogging(argv[0]);
    SilentInstall::keepDiagnosticsInLog();

    QTranslator translator;
    const QString language = startup::chooseTranslation(QLocale::system().uiLanguages(), translator);
    const QStringList arguments = startup::readCommandLine();
    SilentInstall::run(startup::unattendedFrom(arguments), language, logFolder);
}

}  // namespace

int main(int argc, char *argv[])
{
    // Before anything loads a library: an installer runs from the Downloads folder, where a
    // planted DLL may wait (no-op on Linux).
    platform::hardenDllSearch();
    // From here on a fatal signal or Qt's fatal message leaves evidence, also one in the
    // application object's construction (where the platform plugin connects to the display); the
    // file log gets it once it exists (directToLog below).
    crashevidence::install();

    // The unattended form is told by its options, before any application object is made.
    if (startup::startKind(startup::commandLineItems()) == startup::StartKind::Unattended)
        runUnattended(argc, argv);

    // Before the application object opens the display.
    platform::prepareWindowSystem();
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "1");

    QApplication app(argc, argv);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);

    startLogging(argv[0]);

    QTranslator translator;
    const QString language = startup::chooseTranslation(QLocale::system().uiLanguages(), translator);

    const QStringList arguments = startup::readCommandLine();
    const startup::StartKind kind = startup::startKind(arguments);
    const startup::Continuation continuation = startup::continuationFrom(arguments);

    InstallerApp installer(kind, language);
    MainWindow &window = installer.window();
    window.applyLanguageLayout(language);
    if (continuation.active && !continuation.refusal.isEmpty()) {
        // Four arguments the hand-off never writes: the same end as any other refused start.
        window.show();
        LOG(INFO) << "command line refused: " << continuation.refusal.toStdString();
        installer.endWithFatalError(continuation.refusal);
    }
    if (kind == startup::StartKind::Continuation) {
        window.show();
        LOG(INFO) << "install path: " << logtext::outside(continuation.installFolder)
                  << " workspace: " << logtext::outside(continuation.workspaceFolder)
                  << " fresh install: " << continuation.freshInstall
                  << " current user only: " << continuation.currentUserOnly;
        installer.run().applyCommandLine(continuation.installFolder, continuation.workspaceFolder,
                                         continuation.freshInstall, continuation.currentUserOnly);
    } else {
        window.setTermsText(language);
        window.show();
    }
    return app.exec();
}
