#pragma once

// A window built on the fake platform: known folders and one fixed drive are real temporary
// folders, so that folder checks and probes touch real files.

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTranslator>

#include <memory>

#include "app/installerapp.h"
#include "platform/fake/fakeplatform.h"
#include "ui_mainwindow.h"
#include "window/mainwindow.h"
#include "windowaccess.h"

struct WindowFixture {
    platform::FakePlatform fake;
    QTemporaryDir scratch;
    QString appData;
    QString programFiles;
    QTranslator translator;
    std::unique_ptr<InstallerApp> app;
    MainWindow *window = nullptr;
    Ui::MainWindow *ui = nullptr;

    // Builds the window as the entry does: translation first (for a "zh-" language only when
    // `translate` is set), then the window, its language layout and its terms text.
    explicit WindowFixture(const QString &language = QStringLiteral("en-US"), bool translate = false)
    {
        appData = scratch.path() + QStringLiteral("/AppData/Roaming");
        programFiles = scratch.path() + QStringLiteral("/Program Files");
        QDir().mkpath(appData);
        QDir().mkpath(programFiles);
        fake.knownFolders[platform::KnownFolder::RoamingAppData] = appData.toStdString();
        fake.knownFolders[platform::KnownFolder::ProgramFiles] = programFiles.toStdString();
        fake.knownFolders[platform::KnownFolder::Downloads] = (scratch.path() + QStringLiteral("/Downloads")).toStdString();
        fake.drives[scratch.path().toStdString() + "/"] = {500LL * 1024 * 1024 * 1024, platform::DriveType::Fixed};
        fake.temp = sharedTemp().toStdString();
        platform::setInstance(&fake);
        if (translate && translator.load(QStringLiteral(":/i18n/InstallWizard_zh_CN")))
            QCoreApplication::installTranslator(&translator);
        app = std::make_unique<InstallerApp>(startup::StartKind::Interactive, language);
        window = &app->window();
        window->applyLanguageLayout(language);
        window->setTermsText(language);
        ui = window->form();
    }

    ~WindowFixture()
    {
        window = nullptr;
        app.reset();
        QCoreApplication::removeTranslator(&translator);
        platform::setInstance(nullptr);
    }

    // The window remembers the temporary folder once per process, so every fixture of a test
    // program shares one.
    static QString sharedTemp()
    {
        static QTemporaryDir temp;
        return temp.path() + QLatin1Char('/');
    }
};
