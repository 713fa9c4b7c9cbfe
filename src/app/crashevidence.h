#pragma once

#include <QString>
#include <QStringList>

// The evidence a crash of the installer leaves (platform/crashevidence.h): the fatal signal with
// its stack trace in the file log (Linux), a minidump beside the file log named in it (Windows),
// and Qt's fatal message in the file log.
namespace crashevidence {

// First thing in main, before the application object: fatal signals and Qt's fatal messages
// leave their evidence on stderr from here on, also when the platform plugin cannot start.
void install();

// Once the file log of this process exists in logFolder: the evidence goes into it, or beside
// it. Returns false when the file is not found or cannot be opened.
bool directToLog(const QString &logFolder);

// The file log of the process `pid` among the file names of a log folder: the newest
// "set_up_install_<date>-<time>.<pid>", or an empty string. An elevated copy logs into the same
// folder as the process that started it.
QString logFileOf(const QStringList &fileNames, qint64 pid);

// Staging builds only: MIROVA_TEST_CRASH=abort, segv or fatal ends the process right here with
// abort(), an access violation or Qt's fatal message, to prove the evidence. Shipped builds
// ignore the variable.
void crashOnRequest();

}  // namespace crashevidence
