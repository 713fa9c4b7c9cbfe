// One installer run in a real window (offscreen), driven the way a user would, for the event
// catalogue test: `catalogue_run SCENARIO` with SCENARIO
//   install  press install and wait for the completion display;
//   retry    as install; when the first attempt fails, write $RUN_DIR/failed, wait for
//            $RUN_DIR/go, press retry once and wait for the completion display;
//   cancel   press the close button before installing (ends the process).
// glog writes into $RUN_DIR/logs. The last stdout line is "outcome complete", "outcome failed",
// "outcome fatal: <message>" or "outcome timeout".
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

    MainWindow window(1, QStringLiteral("en-US"));
    window.applyLanguageLayout(QStringLiteral("en-US"));
    window.setTermsText(QStringLiteral("en-US"));
    window.show();
    Ui::MainWindow *ui = window.form();
    pause(500);  // the start event's measurement post leaves while the window waits for the user

    if (scenario == QLatin1String("cancel")) {
        QMetaObject::invokeMethod(&window, "on_button_close_clicked");
        say(QStringLiteral("outcome still running after close"));
        return 5;
    }

    const auto settled = [ui] { return !ui->button_launch->isHidden() || !ui->button_retry->isHidden(); };
    QMetaObject::invokeMethod(&window, "on_button_install_clicked");
    bool ended = runUntil(settled, 120000);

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
    pause(1500);  // the last measurement posts leave while the window shows the result
    google::FlushLogFiles(google::GLOG_INFO);
    say(QStringLiteral("outcome ") + outcome);
    return 0;
}
