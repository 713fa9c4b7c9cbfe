// Child runs of the install-run test program: each scenario builds the real window on the real
// platform layer (inside the isolated HOME the parent test gives it), drives one path to its end,
// and reports on standard output with "KEY: value" lines. Paths that end the process (the fatal
// message, the elevated hand-off, the launch) end this child with their own exit code.
//
// The window is built with an argument count of five, as in an elevated continuation: the parent
// test program runs under the same executable name, and the second-installer check must not
// take it for a competing installer.
#include <QApplication>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <csignal>
#include <cstdio>

#include "app/installerapp.h"
#include "installrunsupport.h"
#include "window/windowaccess.h"
#include "ui_mainwindow.h"

namespace {

void report(const QByteArray &key, const QByteArray &value)
{
    std::fprintf(stdout, "%s: %s\n", key.constData(), value.constData());
    std::fflush(stdout);
}

// The fatal message box is modal: report its text and, a second later as a person would, press
// its button, which ends the process. (Pressed at once, the exit could meet the analytics request
// of the failed install result still on its way in Qt's network thread.)
void dismissFatalMessages(QObject *context)
{
    auto *timer = new QTimer(context);
    auto *shownFor = new int(0);
    QObject::connect(timer, &QTimer::timeout, [shownFor] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) {
            *shownFor = 0;
            return;
        }
        if (*shownFor == 0)
            report("FATAL", (box->text() + QStringLiteral(" | ") + box->informativeText()).toUtf8());
        *shownFor += 50;
        if (*shownFor >= 1000)
            box->accept();
    });
    timer->start(50);
}

QByteArray joined(const QList<int> &values)
{
    QByteArrayList texts;
    for (int value : values)
        texts.append(QByteArray::number(value));
    return texts.join(' ');
}

struct Window {
    InstallerApp app{startup::StartKind::Continuation, QStringLiteral("en-US")};
    MainWindow &window = app.window();
    InstallRun &run = window.run();
    Ui::MainWindow *ui = window.form();
    QList<int> bar;

    Window(const QString &installFolder, const QString &workspaceFolder)
    {
        window.show();
        run.setTargetPath(installFolder);
        run.setWorkSpacePath(workspaceFolder);
        run.setFreshInstall(true);
        run.setCurrentUserOnly(true);
        run.setNeedElevation(false);
        QObject::connect(ui->bar_progress, &QProgressBar::valueChanged,
                         [this](int value) { bar.append(value); });
        dismissFatalMessages(&window);
        // The GUI thread's turns from the end of the download's parts to the unpacked package
        // (the check and the unpack): a thread blocked there serves no timer.
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [this] { ++ticks; });
        ticker.start();
        QObject::connect(&window.downloader(), &HttpHelper::PartFileComplete, [this] { ticksAtDownload = ticks; });
        QObject::connect(&run, &InstallRun::packageReady,
                         [this] { report("UNPACK_TICKS", QByteArray::number(ticks - ticksAtDownload)); });
    }
    QTimer ticker;
    int ticks = 0;
    int ticksAtDownload = 0;

    // The install control as the user reaches it: terms accepted, then the install area.
    void clickInstall()
    {
        ui->check_term->setChecked(true);
        clickArea(ui->widget_install);
    }

    bool complete() const
    {
        return !ui->label_tip->isHidden() && ui->label_tip->text() == QStringLiteral("Installation Complete");
    }

    void reportState()
    {
        report("TIP", ui->label_tip->isHidden() ? QByteArray() : ui->label_tip->text().toUtf8());
        report("BAR", joined(bar));
        report("LAUNCH_VISIBLE", ui->button_launch->isHidden() ? "0" : "1");
        report("CLOSE_ENABLED", ui->button_close->isEnabled() ? "1" : "0");
        report("BAR_HIDDEN", ui->bar_progress->isHidden() ? "1" : "0");
        report("RETRY_VISIBLE", ui->button_retry->isHidden() ? "0" : "1");
    }
};

// A close request as the system sends it (Alt+F4, the taskbar's close, a log-off), queued so that
// it arrives while the current step works.
void requestClose(QWidget *window)
{
    QTimer::singleShot(0, window, &QWidget::close);
}

// Runs the event loop until the run is complete, or failed in a way that offers a retry, and
// reports the window's state then (a fatal message ends the process on its own).
int runToOutcome(Window &w, bool launch)
{
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!w.complete() && w.ui->button_retry->isHidden())
            return;
        poll.stop();
        w.reportState();
        report("VISIBLE", w.window.isVisible() ? "1" : "0");
        if (launch) {
            w.ui->button_launch->click();  // ends the process once the launcher is started
            // Not started (an administrator's run with no desktop user): the window stays.
            report("AFTER_LAUNCH_TIP", w.ui->label_tip->isHidden() ? QByteArray() : w.ui->label_tip->text().toUtf8());
            report("AFTER_LAUNCH_VISIBLE", w.window.isVisible() ? "1" : "0");
        }
        QCoreApplication::exit(0);
    });
    poll.start(100);
    return QCoreApplication::exec();
}

// A kill of the installer and its 7-Zip (power loss, the task manager ending the process tree)
// once every part of the download is on disk and the check has just ended, before the run acts on
// it: nothing of the run's own clean-up happens.
void killWhenTheCheckEnds(Window &w)
{
    // Connected before the run connects its own handlers: this one runs first.
    QObject::connect(&w.window.downloader(), &HttpHelper::PartFileChecked, [&w] {
        for (QProcess *process : w.run.findChildren<QProcess *>()) {
            process->kill();
            process->waitForFinished(5000);
        }
        report("KILLED", "check");
        std::raise(SIGKILL);
    });
}

// install INSTALL WORKSPACE [--launch] [--close-at download|extraction] [--kill-at-check]: the
// install control, then (when complete) the launch button; optionally a close request of the
// system in one phase, or a kill while the download is checked.
int installScenario(const QStringList &args)
{
    Window w(args.value(0), args.value(1));
    if (args.contains(QStringLiteral("--kill-at-check")))
        killWhenTheCheckEnds(w);
    const bool launch = args.contains(QStringLiteral("--launch"));
    const QString closeAt = args.value(args.indexOf(QStringLiteral("--close-at")) + 1);
    if (args.contains(QStringLiteral("--close-at")) && closeAt == QLatin1String("download")) {
        QObject::connect(&w.window.downloader(), &HttpHelper::DownloadProgress, &w.window,
                         [&w] { requestClose(&w.window); });
    } else if (args.contains(QStringLiteral("--close-at")) && closeAt == QLatin1String("extraction")) {
        QObject::connect(&w.run, &InstallRun::installing, &w.window, [&w] { requestClose(&w.window); });
    }
    QTimer::singleShot(0, [&] { w.clickInstall(); });
    return runToOutcome(w, launch);
}

// continue INSTALL WORKSPACE [--swap-download FILE] [--swap-unpacked FILE]: the elevated
// continuation (applyCommandLine), optionally with another program of the user replacing the
// download in Downloads right after its check, or the package unpacked beside it.
int continueScenario(const QStringList &args)
{
    Window w(args.value(0), args.value(1));
    auto option = [&args](const char *name) {
        const int at = args.indexOf(QLatin1String(name));
        return at < 0 ? QString() : args.value(at + 1);
    };
    const QString swapDownload = option("--swap-download");
    const QString swapUnpacked = option("--swap-unpacked");
    QString downloaded;
    auto replace = [](const QString &target, const QString &with) {
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile::remove(target);
        return QFile::copy(with, target);
    };
    QObject::connect(&w.window.downloader(), &HttpHelper::InstallerPath, [&](const QString &path) { downloaded = path; });
    // Connected before the run connects its own handlers: these run first.
    if (!swapDownload.isEmpty()) {
        QObject::connect(&w.window.downloader(), &HttpHelper::FileDownloadFinished, [&] {
            report("SWAPPED_DOWNLOAD", replace(downloaded, swapDownload) ? "1" : "0");
        });
    }
    if (!swapUnpacked.isEmpty()) {
        QObject::connect(&w.run, &InstallRun::packageReady, [&] {
            const QString unpacked = downloaded.left(downloaded.lastIndexOf(QLatin1Char('.')))
                                     + QStringLiteral("/Mirova Render/mirovapackage.7z");
            report("SWAPPED_UNPACKED", replace(unpacked, swapUnpacked) ? "1" : "0");
        });
    }
    QTimer::singleShot(0, [&] { w.run.applyCommandLine(args.value(0), args.value(1), true, true); });
    return runToOutcome(w, false);
}

// elevate INSTALL WORKSPACE CURRENT_USER_ONLY NEED_ELEVATION CLICKS [--custom]
int elevateScenario(const QStringList &args)
{
    Window w(args.value(0), args.value(1));
    w.run.setCurrentUserOnly(args.value(2) == QLatin1String("1"));
    w.run.setNeedElevation(args.value(3) == QLatin1String("1"));
    const int clicks = args.value(4).toInt();
    if (args.contains(QStringLiteral("--custom")))
        clickArea(w.ui->widget_layoutcus);  // the custom panel open, as the user left it
    for (int click = 1; click <= clicks; ++click) {
        w.clickInstall();
        report("STAYED", QByteArray::number(click));
    }
    report("SIZE", QByteArray::number(w.window.width()) + "x" + QByteArray::number(w.window.height()));
    report("INSTALL_HIDDEN", w.ui->widget_install->isHidden() ? "1" : "0");
    report("WARN", w.ui->label_warnInstall->isHidden() ? QByteArray() : w.ui->label_warnInstall->text().toUtf8());
    return 0;
}

// finish INSTALL WORKSPACE EXIT_CODE CRASHED: the end of an extraction with that outcome, over
// a tree already in place; the run goes on from there to its outcome.
int finishScenario(const QStringList &args)
{
    Window w(args.value(0), args.value(1));
    w.run.storeConfigPath();
    ExtractionOutcome outcome;
    outcome.started = true;
    outcome.crashed = args.value(3) == QLatin1String("1");
    outcome.exitCode = args.value(2).toInt();
    QTimer::singleShot(0, [&] { w.run.onPackageExtracted(outcome); });
    return runToOutcome(w, false);
}

// python INSTALL [--close]: a successful extraction of the tree in place, and the run's Python
// step after it, optionally with a close request of the system while it works. Ends once the step
// is over (the registration is next, or the failure).
int pythonScenario(const QStringList &args)
{
    Window w(args.value(0), args.value(0) + QStringLiteral("/workspace"));
    w.ui->bar_progress->setValue(150);
    w.bar.clear();
    if (args.contains(QStringLiteral("--close"))) {
        emit w.run.installing();  // the state the window is in while a run's Python step works
        requestClose(&w.window);
    }
    auto over = [&w] {
        report("PYTHON", "over");
        report("VISIBLE", w.window.isVisible() ? "1" : "0");
        report("BAR", joined(w.bar));
        QCoreApplication::exit(0);
    };
    QObject::connect(&w.run, &InstallRun::registering, over);
    QObject::connect(&w.run, &InstallRun::extractionEnded, over);
    ExtractionOutcome extracted;
    extracted.started = true;
    QTimer::singleShot(0, [&] { w.run.onPackageExtracted(extracted); });
    return QCoreApplication::exec();
}

// move-extensions INSTALL CONFIG
int moveExtensionsScenario(const QStringList &args)
{
    Window w(args.value(0), QString());
    w.run.setConfigPath(args.value(1));
    const bool allMoved = w.run.moveWebExtensions();
    report("MOVED", "over");
    report("ALL_MOVED", allMoved ? "1" : "0");
    return 0;
}

}  // namespace

int runInstallScenario(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(2);
    const QString name = args.takeFirst();
    if (name == QLatin1String("install"))
        return installScenario(args);
    if (name == QLatin1String("continue"))
        return continueScenario(args);
    if (name == QLatin1String("elevate"))
        return elevateScenario(args);
    if (name == QLatin1String("finish"))
        return finishScenario(args);
    if (name == QLatin1String("python"))
        return pythonScenario(args);
    if (name == QLatin1String("move-extensions"))
        return moveExtensionsScenario(args);
    report("UNKNOWN_SCENARIO", name.toUtf8());
    return 2;
}
