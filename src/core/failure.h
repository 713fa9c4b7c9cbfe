#pragma once

#include <QMetaType>
#include <QString>

// Why a step of the installation did not succeed, in one vocabulary for the download, the install
// run and the window. Each reason has, in one table (failure.cpp), the code the analytics events
// carry, the text the user reads and whether the window offers a retry; a failure may carry a code
// of its own (the release service's, 7-Zip's exit code, the system's error) and a detail for the
// text (the file that was in use).
namespace failure {

enum class Reason {
    None,
    // The download (one result per attempt).
    ReleaseRefused,       // the release service answered with a code other than 0 (carried)
    NoRelease,            // no answer, or an answer without a usable release
    UnusableRelease,      // a download URL that is not plain http(s) or names no plain file
    PackageFileUnusable,  // the package's or the partial file's name cannot be used
    TransferFailed,       // a part failed (connection, status, write)
    TransferIncomplete,   // every part ended, with fewer bytes than the package has
    ChecksumMismatch,     // the bytes are not the release's
    PackageNotNamed,      // the checked file could not take the package's name
    // The install run.
    FolderNotWritable,    // the install folder cannot be made or written
    FolderNotOurs,        // the install folder holds files but no installation of ours (the folder)
    FolderNotSafe,        // a run with administrator rights meets an install folder that other
                          // accounts can change (the folder)
    PrivateFolderFailed,  // the elevated copy could not make its private folder
    ToolNotStarted,       // 7-Zip could not be started
    PackageMissing,       // no package archive to extract
    ExtractionFailed,     // 7-Zip ended with a fatal exit code (carried)
    ToolCrashed,          // 7-Zip crashed without an exit code
    ConfigurationFailed,  // the configuration or the web extensions could not be written whole
    RegistrationFailed,   // a registry value or a shortcut could not be written (the first, as detail)
    FilesInUse,           // files of the installation are held by a running program (retry)
    ElevationRefused,     // the system did not start the elevated copy (its error is carried)
};

struct Failure {
    Reason reason = Reason::None;
    int code = 0;    // the analytics code: the table's, or the one carried
    QString detail;  // fills the user's text where it has a place for it

    bool failed() const { return reason != Reason::None; }
};

// A failure with the table's analytics code for its reason.
[[nodiscard]] Failure of(Reason reason, const QString &detail = QString());
// A failure that carries a code of its own (the service's, 7-Zip's, the system's).
[[nodiscard]] Failure withCode(Reason reason, int code, const QString &detail = QString());

// The table's analytics code of a reason.
[[nodiscard]] int analyticsCode(Reason reason);
// The translated text the window shows for a failure.
[[nodiscard]] QString userText(const Failure &failure);
// Whether the window offers a retry (the failure can be mended); otherwise the run ends with the
// text in a message box.
[[nodiscard]] bool retryOffered(Reason reason);
// The reason's name for the log ("checksum mismatch").
[[nodiscard]] const char *name(Reason reason);

}  // namespace failure

Q_DECLARE_METATYPE(failure::Failure)
