// The sample application's launcher: a tiny window showing the product name, the installed
// version (config.ini beside it) and the workspace that the installer handed to the application
// (usr.ini in the per-user configuration folder).
//
//   mirova_launcher.exe            shows the window
//   mirova_launcher.exe --print    prints the same three lines and exits with 0
//   MIROVA_LAUNCHER_TRACE=<file>   appends the three lines to <file> and exits with 0 at once, so
//                                  that a test can see that the installer started it
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QSettings>
#include <QTextStream>
#include <QVBoxLayout>
#include <QWidget>

#include "platform/platform.h"

namespace {

struct LaunchInfo {
    QString product = QStringLiteral("Mirova Render");
    QString version;
    QString configFolder;
    QString workspace;

    QString text() const
    {
        return QStringLiteral("product: %1\nversion: %2\nworkspace: %3\n")
            .arg(product, version, workspace);
    }
};

// The configuration folder as the installer records it in config.ini: an absolute path, a bare
// name below <roaming application data>/MirovaConfig, or (missing) the install folder itself.
QString configFolder(const QString &installFolder, const QString &recorded)
{
    if (recorded.isEmpty())
        return installFolder;
    if (recorded.contains(QLatin1Char(':')) || QDir::isAbsolutePath(recorded))
        return recorded;
    const QString roaming = QString::fromStdString(
        platform::instance().knownFolder(platform::KnownFolder::RoamingAppData));
    return roaming + QStringLiteral("/MirovaConfig/") + recorded;
}

// INI keys are matched without regard to letter case on Windows; "libPath/dir" and "libPath/Dir"
// name the same value there.
QString readKeyAnyCase(const QSettings &settings, const QString &key)
{
    for (const QString &candidate : settings.allKeys()) {
        if (candidate.compare(key, Qt::CaseInsensitive) == 0)
            return settings.value(candidate).toString();
    }
    return {};
}

LaunchInfo readLaunchInfo()
{
    LaunchInfo info;
    const QString installFolder = QCoreApplication::applicationDirPath();
    const QSettings config(installFolder + QStringLiteral("/config.ini"), QSettings::IniFormat);
    info.version = config.value(QStringLiteral("Version/InstallerVersion")).toString();
    info.configFolder =
        configFolder(installFolder, config.value(QStringLiteral("ConfigPath/Path")).toString());
    const QSettings user(info.configFolder + QStringLiteral("/usr/usr.ini"), QSettings::IniFormat);
    info.workspace = readKeyAnyCase(user, QStringLiteral("libPath/dir"));
    if (info.workspace.isEmpty())
        info.workspace = readKeyAnyCase(user, QStringLiteral("ShouldMig/Force"));
    return info;
}

}  // namespace

int main(int argc, char *argv[])
{
    const QByteArray trace = qgetenv("MIROVA_LAUNCHER_TRACE");
    bool print = false;
    for (int i = 1; i < argc; ++i)
        print = print || QByteArray(argv[i]) == "--print";

    if (print || !trace.isEmpty()) {
        QCoreApplication app(argc, argv);
        const LaunchInfo info = readLaunchInfo();
        if (!trace.isEmpty()) {
            QFile file(QString::fromLocal8Bit(trace));
            if (file.open(QIODevice::Append | QIODevice::Text))
                file.write(info.text().toUtf8());
        }
        if (print)
            QTextStream(stdout) << info.text();
        return 0;
    }

    QApplication app(argc, argv);
    const LaunchInfo info = readLaunchInfo();
    QWidget window;
    window.setWindowTitle(info.product);
    auto *layout = new QVBoxLayout(&window);
    auto *title = new QLabel(info.product, &window);
    QFont big = title->font();
    big.setPointSize(big.pointSize() * 2);
    title->setFont(big);
    layout->addWidget(title);
    layout->addWidget(new QLabel(QStringLiteral("Version %1").arg(info.version), &window));
    layout->addWidget(new QLabel(QStringLiteral("Workspace: %1").arg(info.workspace), &window));
    window.resize(480, 200);
    window.show();
    return app.exec();
}
