// Renders the installer window in each of its states into PNG files, for docs/screenshots
// (scripts/screenshots.sh runs it under Xvfb). The language follows the system's UI-language
// list exactly as in the installer itself (LANGUAGE=zh_CN gives the Chinese window).
//
// Usage: window_screenshots <output folder> <file prefix> [fatal]
// Without "fatal" it writes one file per window state; with it, the fatal message box (the
// process then ends through the box, as the installer does).

#include <QApplication>
#include <QDir>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QTimer>
#include <QTranslator>

#include <cstdio>

#include "app/installerapp.h"
#include "app/startup.h"
#include "platform/fake/fakeplatform.h"
#include "ui_mainwindow.h"
#include "window/mainwindow.h"
#include "windowaccess.h"

namespace {

QString outFolder;
QString prefix;

void settle()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

bool save(QWidget &widget, const QString &state)
{
    settle();
    const QString path = outFolder + QLatin1Char('/') + prefix + QLatin1Char('_') + state + QStringLiteral(".png");
    const bool ok = widget.grab().save(path, "PNG");
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

QString translated(const char *text)
{
    return QCoreApplication::translate("MainWindow", text);
}

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: window_screenshots <output folder> <prefix> [fatal]\n");
        return 2;
    }
    outFolder = QString::fromLocal8Bit(argv[1]);
    prefix = QString::fromLocal8Bit(argv[2]);
    const bool fatal = argc > 3 && QByteArray(argv[3]) == "fatal";
    QDir().mkpath(outFolder);

    // A Windows-like machine: two fixed drives, the usual known folders.
    platform::FakePlatform fake;
    fake.knownFolders[platform::KnownFolder::RoamingAppData] = "C:/Users/Ada/AppData/Roaming";
    fake.knownFolders[platform::KnownFolder::ProgramFiles] = "C:/Program Files";
    fake.drives["C:/"] = {120LL * 1024 * 1024 * 1024, platform::DriveType::Fixed};
    fake.drives["D:/"] = {640LL * 1024 * 1024 * 1024, platform::DriveType::Fixed};
    fake.temp = QDir::tempPath().toStdString() + "/";
    platform::setInstance(&fake);

    QTranslator translator;
    const QString language = startup::chooseTranslation(QLocale::system().uiLanguages(), translator);

    InstallerApp windowApp(startup::StartKind::Interactive, language);

    MainWindow &window = windowApp.window();
    window.applyLanguageLayout(language);
    window.setTermsText(language);
    window.move(40, 40);
    window.show();
    Ui::MainWindow *ui = window.form();
    ui->label_version->setText(QStringLiteral("Version %1").arg(QStringLiteral("2.6.1.0512")));

    if (fatal) {
        QTimer::singleShot(0, [] {
            QTimer *poll = new QTimer;
            QObject::connect(poll, &QTimer::timeout, [poll] {
                auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
                if (!box)
                    return;
                poll->stop();
                save(*box, QStringLiteral("fatal"));
                box->accept();
            });
            poll->start(100);
        });
        window.showFatalError(translated("Another installation is already in progress. Please wait for it to "
                                         "finish and then try again."));
    }

    bool ok = save(window, QStringLiteral("ready"));

    ui->check_term->setChecked(true);
    clickArea(ui->widget_layoutcus);
    ok &= save(window, QStringLiteral("custom"));

    // Folder messages: a drive that is not present, a workspace with a forbidden character.
    ui->edit_pathInst->setText(QStringLiteral("Q:\\Games\\Mirova Render"));
    window.commitTypedFolder(true);
    ui->edit_pathSpace->setText(QStringLiteral("D:\\Projects*"));
    window.commitTypedFolder(false);
    ok &= save(window, QStringLiteral("folder_message"));

    // Back to sound folders and the closed panel, as the install button leaves the window.
    ui->edit_pathInst->setText(QStringLiteral("D:\\Mirova Render"));
    clickArea(ui->widget_cur);
    ui->label_warnSpace->hide();
    window.updateEditStyles();
    clickArea(ui->widget_layoutcus);
    // The run's reports, as the window shows them (the download itself is not run here).
    InstallRun &run = window.run();
    emit run.runStarted();
    window.onDownloadProgress(2048.0f, 45);
    window.showDownloadSpeed();
    ok &= save(window, QStringLiteral("downloading"));

    window.onDownloadTimeout();
    ok &= save(window, QStringLiteral("slow_download"));

    window.showDownloadFailed(-1);
    ok &= save(window, QStringLiteral("download_failed"));

    // Unpacking and registration, as the install run shows them.
    ui->button_retry->hide();
    ui->label_tip->hide();
    ui->label_info->show();
    ui->bar_progress->show();
    emit run.installing();
    emit run.progressChanged(160);
    ok &= save(window, QStringLiteral("installing"));

    emit run.extractionEnded();
    emit run.finished();
    ok &= save(window, QStringLiteral("complete"));

    platform::setInstance(nullptr);
    return ok ? 0 : 1;
}
