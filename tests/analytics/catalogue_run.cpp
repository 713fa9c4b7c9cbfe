// One installer run in a real window (offscreen), driven the way a user would, for the event
// catalogue test: `catalogue_run SCENARIO` with SCENARIO
//   install   press install and wait for the completion display;
//   continue  the elevated continuation: the window of a start with four arguments, and the
//             install run started at once with the default folders, as the entry does;
//   retry     as install; when the first attempt fails, write $RUN_DIR/failed, wait for
//             $RUN_DIR/go, press retry once and wait for the completion display;
//   cancel    press the close button before installing (ends the process).
// glog writes into $RUN_DIR/logs. The last stdout line is "outcome complete", "outcome failed",
// "outcome fatal: <message>" or "outcome timeout". A run that settles ends as the user ends it,
// with the close button (the process ends at once, after the analytics' end-of-run wait).
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

#include <glog/logging.h>

#include "app/installerapp.h"
#include "ui_mainwindow.h"
#include "window/mainwindow.h"

namespace {

void say(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// Runs the event loop until done() holds or the time is up; false on timeout.
template <typename Done>
bool runUntil(Done done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
    return true;
}

void pause(int ms)
{
    runUntil([] { return false; }, ms);
}

}  // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QString scenario = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const QString runDir = qEnvironmentVariable("RUN_DIR");

    QDir().mkpath(runDir + QStringLiteral("/logs"));
    google::InitGoogleLogging(argv[0]);
    google::SetLogDestination(google::GLOG_INFO, (runDir + QStringLiteral("/logs/set_up_install_")).toLocal8Bit().constData());

    // A fatal message box would wait for a click for ever: report it and end.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            say(QStringLiteral("outcome fatal: ") + box->text());
            google::FlushLogFiles(google::GLOG_INFO);
            std::_Exit(4);
        }
    });
    watch.start(200);

    const bool continuation = scenario == QLatin1String("continue");
    InstallerApp windowApp(continuation ? startup::StartKind::Continuation : startup::StartKind::Interactive,
                           QStringLiteral("en-US"));
    MainWindow &window = windowApp.window();
    window.applyLanguageLayout(QStringLiteral("en-US"));
    Ui::MainWindow *ui = window.form();
    const auto settled = [ui] { return !ui->button_launch->isHidden() || !ui->button_retry->isHidden(); };
    bool ended = false;
    if (continuation) {
        // As the entry does it: the run starts in the same turn as the window's start event.
        window.show();
        window.run().applyCommandLine(window.run().targetPath(), window.run().workSpacePath(), true, true);
        ended = runUntil(settled, 120000);
    } else {
        window.setTermsText(QStringLiteral("en-US"));
        window.show();
        pause(500);  // the user reads the window

        if (scenario == QLatin1String("cancel")) {
            QMetaObject::invokeMethod(&window, "on_button_close_clicked");
            say(QStringLiteral("outcome still running after close"));
            return 5;
        }

        QMetaObject::invokeMethod(&window, "on_button_install_clicked");
        ended = runUntil(settled, 120000);
    }

    if (ended && !ui->button_retry->isHidden() && scenario == QLatin1String("retry")) {
        QFile marker(runDir + QStringLiteral("/failed"));
        marker.open(QIODevice::WriteOnly);
        marker.close();
        if (!runUntil([&runDir] { return QFile::exists(runDir + QStringLiteral("/go")); }, 60000)) {
            say(QStringLiteral("outcome timeout"));
            return 3;
        }
        ui->button_retry->click();
        ended = runUntil(settled, 120000);
    }

    const QString outcome = !ended ? QStringLiteral("timeout")
                            : !ui->button_launch->isHidden() ? QStringLiteral("complete")
                                                              : QStringLiteral("failed");
    google::FlushLogFiles(google::GLOG_INFO);
    say(QStringLiteral("outcome ") + outcome);
    // The user closes the window (after a failed download this reports the cancel).
    QMetaObject::invokeMethod(&window, "on_button_close_clicked");
    say(QStringLiteral("outcome still running after close"));
    return 5;
}
