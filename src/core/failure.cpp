#include "core/failure.h"

#include <QCoreApplication>

namespace failure {

namespace {

struct Entry {
    Reason reason;
    const char *name;
    int analyticsCode;
    // Source text of the user's message in the window's translation context; "%1" takes the
    // carried code or the detail.
    const char *text;
    bool retry;
};

// The download's reasons all read as a lost connection to the user and offer a retry; the codes
// are the ones the analytics back ends have always received (the service's own code is carried).
// Install failures end the run with a message box, except files held by a running program and an
// elevated start the system refused, which the user can mend and retry from the window.
const Entry kTable[] = {
    {Reason::None, "none", 0, "", false},
    {Reason::ReleaseRefused, "release service refused", 0, QT_TRANSLATE_NOOP("MainWindow", "Disconnected, Click the button above to retry"), true},
    {Reason::NoRelease, "no release", -1, QT_TRANSLATE_NOOP("MainWindow", "Disconnected, Click the button above to retry"), true},
    {Reason::UnusableRelease, "unusable release", 0, QT_TRANSLATE_NOOP("MainWindow", "Disconnected, Click the button above to retry"), true},
    {Reason::PackageFileUnusable, "package file unusable", 0, QT_TRANSLATE_NOOP("MainWindow", "Disconnected, Click the button above to retry"), true},
    {Reason::TransferFailed, "transfer failed", 0, QT_TRANSLATE_NOOP("MainWindow", "Disconnected, Click the button above to retry"), true},
    {Reason::TransferIncomplete, "transfer incomplete", 0, QT_TRANSLATE_NOOP("MainWindow", "Disconnected, Click the button above to retry"), true},
    {Reason::ChecksumMismatch, "checksum mismatch", 0, QT_TRANSLATE_NOOP("MainWindow", "Disconnected, Click the button above to retry"), true},
    {Reason::PackageNotNamed, "package not named", 0, QT_TRANSLATE_NOOP("MainWindow", "Disconnected, Click the button above to retry"), true},
    {Reason::FolderNotWritable, "install folder not writable", 0, QT_TRANSLATE_NOOP("MainWindow", "Insufficient permissions"), false},
    {Reason::FolderNotOurs, "install folder holds other files", 0,
     QT_TRANSLATE_NOOP("MainWindow", "%1 holds other files. Choose an empty folder, or the folder of an installed "
                                     "Mirova Render."),
     false},
    {Reason::FolderNotSafe, "install folder changeable by other accounts", 0,
     QT_TRANSLATE_NOOP("MainWindow", "Other accounts can change %1. Choose a folder in Program Files, or install "
                                     "for the current user."),
     false},
    {Reason::PrivateFolderFailed, "private folder not made", -5, QT_TRANSLATE_NOOP("MainWindow", "UnknownError"), false},
    {Reason::ToolNotStarted, "7-Zip not started", -1, QT_TRANSLATE_NOOP("MainWindow", "UnknownError"), false},
    {Reason::PackageMissing, "no package", -2, QT_TRANSLATE_NOOP("MainWindow", "UnknownError"), false},
    {Reason::ExtractionFailed, "extraction failed", 2, QT_TRANSLATE_NOOP("MainWindow", "UnknownError"), false},
    {Reason::ToolCrashed, "7-Zip crashed", -3, QT_TRANSLATE_NOOP("MainWindow", "UnknownError"), false},
    {Reason::ConfigurationFailed, "configuration not written", -4, QT_TRANSLATE_NOOP("MainWindow", "UnknownError"), false},
    {Reason::RegistrationFailed, "registration not written", -6,
     QT_TRANSLATE_NOOP("MainWindow", "The installation could not be registered (%1)."), false},
    {Reason::FilesInUse, "files in use", 2,
     QT_TRANSLATE_NOOP("MainWindow", "Some files could not be replaced because they are in use (%1). "
                                     "Close Mirova Render and the programs using them, then retry."),
     true},
    {Reason::ElevationRefused, "elevated start refused", 0,
     QT_TRANSLATE_NOOP("MainWindow", "Windows did not start the installation with administrator rights (error %1). "
                                     "Try again, or install for the current user only."),
     true},
};

const Entry &entryOf(Reason reason)
{
    for (const Entry &entry : kTable) {
        if (entry.reason == reason)
            return entry;
    }
    return kTable[0];
}

}  // namespace

Failure of(Reason reason, const QString &detail)
{
    return {reason, entryOf(reason).analyticsCode, detail};
}

Failure withCode(Reason reason, int code, const QString &detail)
{
    return {reason, code, detail};
}

int analyticsCode(Reason reason)
{
    return entryOf(reason).analyticsCode;
}

QString userText(const Failure &failure)
{
    const QString text = QCoreApplication::translate("MainWindow", entryOf(failure.reason).text);
    if (!text.contains(QLatin1String("%1")))
        return text;
    return text.arg(failure.detail.isEmpty() ? QString::number(failure.code) : failure.detail);
}

bool retryOffered(Reason reason)
{
    return entryOf(reason).retry;
}

const char *name(Reason reason)
{
    return entryOf(reason).name;
}

}  // namespace failure
