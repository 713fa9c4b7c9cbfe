#include "app/startup.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>
#include <QTranslator>
#include <QVariant>

#include <glog/logging.h>

#include "core/foldertext.h"
#include "core/logtext.h"
#include "core/programname.h"
#include "platform/pathlimits.h"
#include "platform/platform.h"

namespace startup {

QString logFolder(const QString &applicationFilePath, const QString &appConfigLocation)
{
    return appConfigLocation + QLatin1Char('/') + programname::exeBaseName(applicationFilePath) + QStringLiteral("/logs");
}

QString chooseTranslation(const QStringList &uiLanguages, QTranslator &translator)
{
    QString language;
    for (const QString &entry : uiLanguages) {
        language = entry;
        const QString localeName = QLocale(entry).name();
        if (translator.load(QStringLiteral(":/i18n/InstallWizard_") + localeName)) {
            QCoreApplication::installTranslator(&translator);
            break;
        }
    }
    return language;
}

QStringList readCommandLine()
{
    QStringList arguments;
    const auto items = platform::instance().commandLineArguments();
    if (!items)
        return arguments;
    for (const std::string &item : *items) {
        const QString argument = QString::fromStdString(item);
        LOG(INFO) << "argument: " << logtext::outside(argument);
        arguments.append(argument);
    }
    return arguments;
}

bool flagValue(const QString &text)
{
    return QVariant(text).toBool();
}

namespace {

QString refused(const char *reason)
{
    return QCoreApplication::translate("MainWindow", reason);
}

// Why a handed-over folder is not one the hand-off writes, or an empty text.
QString folderRefusal(const QString &folder, bool isInstall)
{
    // "C:/a" and "//server/share" on Windows, "/a" on Linux; a relative text would name a folder
    // below whatever the working folder happens to be.
    if (!QFileInfo(folder).isAbsolute())
        return isInstall ? refused(QT_TRANSLATE_NOOP("MainWindow", "Invalid command line: the install folder is not a full path."))
                         : refused(QT_TRANSLATE_NOOP("MainWindow", "Invalid command line: the workspace folder is not a full path."));
    if (logtext::hasControlCharacters(folder) || foldertext::hasUnsupportedCharacters(folder))
        return refused(QT_TRANSLATE_NOOP("MainWindow", "Unsupported characters."));
    if (folder.size() > kMaxFolderLength)
        return refused(QT_TRANSLATE_NOOP("MainWindow", "The file path is too long."));
    if (!platform::overlongPathComponent(folder.toStdString()).empty())
        return refused(QT_TRANSLATE_NOOP("MainWindow", "A folder name in the path is too long for its disk."));
    return {};
}

}  // namespace

Continuation continuationFrom(const QStringList &arguments)
{
    Continuation continuation;
    if (arguments.size() != 5)
        return continuation;
    continuation.active = true;
    continuation.installFolder = arguments.at(1);
    continuation.workspaceFolder = arguments.at(2);
    // The hand-off writes each flag as the number 0 or 1; "no", "off" or "2" come from elsewhere,
    // and Qt's text-to-boolean rule would read them as true.
    const auto isFlag = [](const QString &text) {
        return text == QLatin1String("0") || text == QLatin1String("1");
    };
    if (!isFlag(arguments.at(3)) || !isFlag(arguments.at(4))) {
        continuation.refusal = refused(QT_TRANSLATE_NOOP("MainWindow", "Invalid command line: the flags must be 0 or 1."));
        return continuation;
    }
    continuation.freshInstall = flagValue(arguments.at(3));
    continuation.currentUserOnly = flagValue(arguments.at(4));
    continuation.refusal = folderRefusal(continuation.installFolder, true);
    if (continuation.refusal.isEmpty())
        continuation.refusal = folderRefusal(continuation.workspaceFolder, false);
    return continuation;
}

}  // namespace startup
