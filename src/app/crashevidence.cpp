#include "app/crashevidence.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QtGlobal>

#include <cstdlib>

#include <glog/logging.h>

#include "core/endpoints.h"
#include "platform/crashevidence.h"

namespace crashevidence {

namespace {

QtMessageHandler previousHandler = nullptr;

// Safe in a signal handler: no lock is taken.
void flushFileLog()
{
    google::FlushLogFilesUnsafe(google::GLOG_INFO);
}

void onQtMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (previousHandler)
        previousHandler(type, context, message);
    // Qt ends the process once this returns.
    if (type == QtFatalMsg)
        platform::recordFatalError(message.toUtf8().constData());
}

}  // namespace

void install()
{
    if (platform::crashesNeedProgramTrace()) {
        // glog's dump (signal, sender, stack trace) goes to stderr and, once directed, the log.
        google::InstallFailureSignalHandler();
        google::InstallFailureWriter(&platform::writeCrashText);
    }
    previousHandler = qInstallMessageHandler(onQtMessage);
}

QString logFileOf(const QStringList &fileNames, qint64 pid)
{
    const QRegularExpression pattern(QStringLiteral("^set_up_install_\\d{8}-\\d{6}\\.(\\d+)$"));
    QString newest;
    for (const QString &name : fileNames) {
        const QRegularExpressionMatch match = pattern.match(name);
        if (match.hasMatch() && match.captured(1).toLongLong() == pid && name > newest)
            newest = name;
    }
    return newest;
}

bool directToLog(const QString &logFolder)
{
    const QString name = logFileOf(QDir(logFolder).entryList(QDir::Files), QCoreApplication::applicationPid());
    if (name.isEmpty())
        return false;
    const QString path = logFolder + QLatin1Char('/') + name;
    return platform::recordCrashesBeside(path.toUtf8().toStdString(), &flushFileLog);
}

void crashOnRequest()
{
    const QString request = endpoints::stagingOverride("MIROVA_TEST_CRASH");
    if (request.isEmpty())
        return;
    LOG(INFO) << "crash requested: " << request.toStdString();
    if (request == QLatin1String("abort")) {
        std::abort();
    } else if (request == QLatin1String("segv")) {
        // An address the compiler cannot see is null: a real store, a real access violation.
        static volatile quintptr address = 0;
        *reinterpret_cast<volatile int *>(address) = 1;
    } else if (request == QLatin1String("fatal")) {
        qFatal("crash requested");
    }
    LOG(INFO) << "unknown crash request, ignored";
}

}  // namespace crashevidence
