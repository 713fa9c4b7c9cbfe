#include "app/startup.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>
#include <QVariant>

#include <glog/logging.h>

#include "core/programname.h"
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
        LOG(INFO) << "argument: " << item;
        arguments.append(argument);
    }
    return arguments;
}

bool flagValue(const QString &text)
{
    return QVariant(text).toBool();
}

Continuation continuationFrom(const QStringList &arguments)
{
    Continuation continuation;
    if (arguments.size() != 5)
        return continuation;
    continuation.active = true;
    continuation.installFolder = arguments.at(1);
    continuation.workspaceFolder = arguments.at(2);
    continuation.freshInstall = flagValue(arguments.at(3));
    continuation.currentUserOnly = flagValue(arguments.at(4));
    return continuation;
}

}  // namespace startup
