#include "app/silentinstall.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <string>

#include <glog/logging.h>

#include "app/crashevidence.h"
#include "core/foldercheck.h"
#include "core/installfolder.h"
#include "core/foldertext.h"
#include "core/logtext.h"
#include "core/processend.h"
#include "platform/platform.h"

namespace {

QByteArray encoded(const QString &line)
{
#ifdef Q_OS_WIN
    return line.toLocal8Bit();  // the console's code page
#else
    return line.toUtf8();
#endif
}

// One line, at once: a deployment tool reads the lines as they come. Our lines carry outside
// text (a file name beside the installer, the administrator's own arguments): its control
// characters are written as escapes, so that the terminal shows them and obeys none.
void say(std::FILE *stream, const QString &line, const char *logTag)
{
    const QString shown = logtext::consoleLine(line);
    LOG(INFO) << logTag << shown.toStdString();
    const QByteArray bytes = encoded(shown) + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

void sayOut(const QString &line)
{
    say(stdout, line, "silent: ");
}

void sayError(const QString &line)
{
    say(stderr, line, "silent error: ");
}

QtMessageHandler gPreviousHandler = nullptr;

// The event-tracking kit writes its own diagnostics to std::cout and std::cerr (a send that
// failed, a record it dropped), from its sender thread too: each complete line goes into the file
// log instead.
class LineToLog final : public std::streambuf
{
public:
    explicit LineToLog(const char *tag) : mTag(tag) {}

protected:
    int_type overflow(int_type c) override
    {
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return traits_type::not_eof(c);
        const std::lock_guard<std::mutex> guard(mMutex);
        put(traits_type::to_char_type(c));
        return c;
    }
    std::streamsize xsputn(const char *text, std::streamsize count) override
    {
        const std::lock_guard<std::mutex> guard(mMutex);
        for (std::streamsize i = 0; i < count; ++i)
            put(text[i]);
        return count;
    }

private:
    void put(char c)
    {
        if (c != '\n') {
            mLine.push_back(c);
            return;
        }
        LOG(INFO) << mTag << mLine;
        mLine.clear();
    }

    const char *mTag;
    std::mutex mMutex;
    std::string mLine;
};

void diagnosticsToLog(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtFatalMsg) {
        if (gPreviousHandler)
            gPreviousHandler(type, context, message);
        return;
    }
    LOG(INFO) << "qt: " << message.toStdString();
}

}  // namespace

void SilentInstall::keepDiagnosticsInLog()
{
    gPreviousHandler = qInstallMessageHandler(diagnosticsToLog);
    // For the whole process: the sender thread may write until the very end.
    static LineToLog outputLines("stdout: ");
    static LineToLog errorLines("stderr: ");
    std::cout.rdbuf(&outputLines);
    std::cerr.rdbuf(&errorLines);
}

SilentInstall::Outcome SilentInstall::outcomeOf(const failure::Failure &failure)
{
    using failure::Reason;
    const auto text = [](const char *source) { return tr(source); };
    switch (failure.reason) {
    case Reason::ReleaseRefused:
        return {ReleaseUnavailable, text(QT_TR_NOOP("The release service refused to name a package (code %1)."))
                                        .arg(failure.code)};
    case Reason::NoRelease:
        return {ReleaseUnavailable, text(QT_TR_NOOP("The release service did not answer with a package."))};
    case Reason::UnusableRelease:
        return {ReleaseUnavailable, text(QT_TR_NOOP("The release service named a package that cannot be downloaded."))};
    case Reason::PackageFileUnusable:
        return {DownloadFailed, text(QT_TR_NOOP("The package file in the Downloads folder cannot be written."))};
    case Reason::TransferFailed:
        return {DownloadFailed, text(QT_TR_NOOP("The download of the package failed."))};
    case Reason::TransferIncomplete:
        return {DownloadFailed, text(QT_TR_NOOP("The download of the package ended incomplete."))};
    case Reason::PackageNotNamed:
        return {DownloadFailed, text(QT_TR_NOOP("The downloaded package could not be named in the Downloads folder."))};
    case Reason::ChecksumMismatch:
        return {ChecksumMismatch, text(QT_TR_NOOP("The downloaded package does not match its MD5 checksum."))};
    case Reason::FolderNotWritable:
        return {FolderRefused, text(QT_TR_NOOP("The install folder cannot be created or written."))};
    case Reason::FolderNotOurs:
    case Reason::FolderNotSafe:
        return {FolderRefused, failure::userText(failure)};
    case Reason::PrivateFolderFailed:
        return {ExtractionFailed, text(QT_TR_NOOP("The installer's private folder for unpacking could not be created."))};
    case Reason::ToolNotStarted:
        return {ExtractionFailed, text(QT_TR_NOOP("7-Zip could not be started."))};
    case Reason::PackageMissing:
        return {ExtractionFailed, text(QT_TR_NOOP("The download holds no package to install."))};
    case Reason::ExtractionFailed:
        return {ExtractionFailed, text(QT_TR_NOOP("The package could not be extracted (7-Zip exit code %1)."))
                                      .arg(failure.code)};
    case Reason::ToolCrashed:
        return {ExtractionFailed, text(QT_TR_NOOP("7-Zip crashed while extracting the package."))};
    case Reason::FilesInUse:
        return {FilesInUse, text(QT_TR_NOOP("Files of the installation are in use (%1): close Mirova Render and "
                                            "the programs using them, then install again."))
                                .arg(failure.detail)};
    case Reason::ConfigurationFailed:
        return {RegistrationFailed, text(QT_TR_NOOP("The configuration or the web extensions could not be written."))};
    case Reason::RegistrationFailed:
        return {RegistrationFailed, failure::userText(failure)};
    case Reason::ElevationRefused:
    case Reason::None:
        break;
    }
    return {Unexpected, text(QT_TR_NOOP("The installation ended unexpectedly (%1)."))
                            .arg(QString::fromLatin1(failure::name(failure.reason)))};
}

void SilentInstall::endWith(ExitCode code, const QString &errorLine, const QString &logFolder)
{
    if (!errorLine.isEmpty())
        sayError(errorLine);
    const QString log = crashevidence::logFileOf(QDir(logFolder).entryList(QDir::Files), QCoreApplication::applicationPid());
    sayOut(tr("Log file: %1").arg(QDir::toNativeSeparators(logFolder + QLatin1Char('/') + log)));
    LOG(INFO) << "silent run ends with exit code " << int(code);
    endProcessNow(code);
}

void SilentInstall::run(const startup::Unattended &options, const QString &language, const QString &logFolder)
{
    if (!options.refusal.isEmpty())
        endWith(BadCommandLine, options.refusal, logFolder);
    if (options.help) {
        // The usage has lines of its own; the program's file name in it is outside text.
        const QString usage = startup::usageText(QFileInfo(QCoreApplication::applicationFilePath()).fileName(), language);
        for (const QString &line : usage.trimmed().split(QLatin1Char('\n')))
            say(stdout, line, "silent usage: ");
        endProcessNow(Installed);
    }
    // The terms are a person's decision: the administrator takes it for the organisation.
    if (!options.acceptTerms)
        endWith(TermsNotAccepted,
                tr("The terms are not accepted: add --accept-terms to accept the Privacy Policy and the "
                   "Service Agreement (--help names them)."),
                logFolder);
    // Nobody is there to consent to an elevation.
    if (options.allUsers && !platform::instance().hasAdministratorRights())
        endWith(NeedsAdministrator, tr("--all-users needs administrator rights: run the installer as an administrator."),
                logFolder);

    SilentInstall install(options, language, logFolder);
    install.start();
    QCoreApplication::exec();
    install.finish(Unexpected, tr("The installation ended unexpectedly."));
}

SilentInstall::SilentInstall(const startup::Unattended &options, const QString &language, const QString &logFolder)
    : mOptions(options)
    , mLogFolder(logFolder)
    , mRun(mDownloader, mReporter)
{
    mRun.setUnattended(true);
    mReporter.measurement().SetLanguage(language);
    connectRun();
}

void SilentInstall::start()
{
    LOG(INFO) << "silent installation: all users " << mOptions.allUsers;
    // Three or more arguments would skip the check of the own file name: that is the
    // continuation's, and an unattended run is never one.
    const startup::StartCheck check = startup::checkStart(mRun, true, 0);
    switch (check) {
    case startup::StartCheck::Passed:
        break;
    case startup::StartCheck::ApplicationRunning:
        finish(ApplicationRunning, startup::startCheckText(check));
    case startup::StartCheck::AnotherInstallation:
        finish(AnotherInstallation, startup::startCheckText(check));
    case startup::StartCheck::RunLockUnusable:
        finish(RunLockUnusable, startup::startCheckText(check));
    }
    mReporter.initTracking();
    applyChoices();

    sayOut(tr("Installing Mirova Render for %1 into %2, workspace %3")
               .arg(mRun.currentUserOnly() ? tr("the current user") : tr("all users"),
                    QDir::toNativeSeparators(mRun.targetPath()), QDir::toNativeSeparators(mRun.workSpacePath())));
    mReporter.reportEvent(QStringLiteral("A_setup_open"), {}, {}, true);
    if (mRun.currentUserOnly()) {
        // The folder check has made sure the folder needs no elevation: the run starts here.
        mRun.installOrHandOver();
    } else {
        // This process has the administrator rights an elevated copy would have: it carries on
        // as that copy, with the same trust in what it installs (its private folder, the package
        // checked against the release).
        mRun.applyCommandLine(mRun.targetPath(), mRun.workSpacePath(), mRun.freshInstall(), false);
    }
}

void SilentInstall::applyChoices()
{
    // The window's start: the package beside the installer, the default folders, the workspace.
    mRun.setWorkSpaceChosen(false);
    mRun.getInstallerPath(QString());
    mRun.defaultPaths();
    mReporter.setFirstInstall(!mRun.previousInstallationFound());

    // The scope's folder, or the one given: a typed folder is taken as it stands, as in the window.
    if (mOptions.allUsers) {
        mRun.setCurrentUserOnly(false);
        mRun.setTargetPath(mRun.programPath());
    }
    QString install = mOptions.installFolder.isEmpty() ? mRun.targetPath() : mOptions.installFolder;
    checkFolder(install, true);
    mRun.setTargetPath(install);
    mRun.initWorkspacePath();

    if (!mOptions.workspaceFolder.isEmpty()) {
        if (mWorkSpaceEditable) {
            const QString workspace = foldertext::normalised(mOptions.workspaceFolder);
            mRun.setWorkSpaceChosen(workspace != mRun.workSpacePath());
            mRun.setWorkSpacePath(workspace);
        } else {
            // The installation in place has its workspace in its configuration; the window does not
            // let it be changed either.
            sayOut(tr("The installation in place keeps its workspace %1; --workspace is not used.")
                       .arg(QDir::toNativeSeparators(mRun.workSpacePath())));
        }
    }
    // The workspace the run will use, given or proposed; one that the installation in place keeps
    // is not the run's to check, as in the window.
    if (mWorkSpaceEditable) {
        QString workspace = mRun.workSpacePath();
        checkFolder(workspace, false);
        mRun.setWorkSpacePath(workspace);
    }
}

void SilentInstall::checkFolder(QString &folder, bool isInstall)
{
    const QString given = folder;
    folder = foldertext::normalised(folder);
    // "/" or "C:\" normalise to a text that is no full path: the drive root is named as such.
    QString refusal = installfolder::isDriveRoot(given)
                          ? foldercheck::message(foldercheck::Verdict::DriveRoot, isInstall)
                          : startup::folderTextRefusal(folder, isInstall);
    if (refusal.isEmpty()) {
        const foldercheck::Verdict verdict = foldercheck::check(folder, isInstall, mOptions.allUsers);
        refusal = foldercheck::message(verdict, isInstall, folder);
        // The window would ask for administrator rights for an install folder the user cannot
        // write; nobody is there to consent.
        if (verdict == foldercheck::Verdict::NotWritable && isInstall)
            refusal = tr("Insufficient permissions: this account cannot write the install folder; run the installer "
                         "as an administrator or choose another folder.");
    }
    if (refusal.isEmpty())
        return;
    LOG(INFO) << (isInstall ? "install" : "workspace") << " folder refused: " << given.toStdString();
    finish(FolderRefused, (isInstall ? tr("Install folder %1: %2") : tr("Workspace folder %1: %2"))
                              .arg(QDir::toNativeSeparators(given), refusal));
}

void SilentInstall::connectRun()
{
    connect(&mRun, &InstallRun::workSpaceEditableChanged, this, [this](bool editable) { mWorkSpaceEditable = editable; });
    connect(&mRun, &InstallRun::phaseChanged, this, &SilentInstall::onPhase);
    connect(&mDownloader, &HttpHelper::DownloadProgress, this,
            [this](float, int percent) { reportProgress(tr("Downloading"), percent); });
    connect(&mRun, &InstallRun::progressChanged, this, [this](int value) {
        if (mRun.phase() == InstallRun::Phase::InstallingRuntime)
            reportProgress(tr("Installing the Python runtime"),
                           (value - InstallRun::kPythonBand.base) * 100 / InstallRun::kPythonBand.span);
        else
            reportProgress(tr("Extracting"), (value - InstallRun::kPackageBand.base) * 100 / InstallRun::kPackageBand.span);
    });
    connect(&mRun, &InstallRun::downloadTimeout, this, [this] {
        mSlowDownloadNoticed = true;
        sayOut(tr("The download is slow; the installation goes on."));
    });
    // No retry without a person: a failed download ends the run, as every other failure does.
    connect(&mRun, &InstallRun::downloadFailed, this, [this](const failure::Failure &failure) {
        // The window's report of the failure, under the window's rule: not once the slow-download
        // notice (the window's help link) has been given in this attempt.
        if (!mSlowDownloadNoticed)
            mReporter.reportDownloadResult(QStringLiteral("error"), 0, failure.code, 0);
        const Outcome outcome = outcomeOf(failure);
        finish(outcome.code, outcome.text);
    });
    connect(&mRun, &InstallRun::failed, this, [this](const failure::Failure &failure) {
        LOG(INFO) << "the run failed: " << failure::name(failure.reason);
        const Outcome outcome = outcomeOf(failure);
        finish(outcome.code, outcome.text);
    });
    connect(&mRun, &InstallRun::handedOver, this, [this] {
        finish(Unexpected, tr("The installation was handed to another process."));
    });
    connect(&mRun, &InstallRun::finished, this, [] { sayOut(tr("Installation complete.")); });
    // The clean-up after the installation is done too: nothing of the run works any more.
    connect(&mRun, &InstallRun::settled, this, [this] { finish(Installed); });
}

void SilentInstall::onPhase(InstallRun::Phase phase)
{
    mLastTenth = -1;
    switch (phase) {
    case InstallRun::Phase::Preparing:
        sayOut(tr("Preparing the install folder"));
        break;
    case InstallRun::Phase::ObtainingPackage:
        sayOut(mRun.packageBeside().isEmpty() ? tr("Downloading the package")
                                              : tr("Taking the package beside the installer: %1")
                                                    .arg(QDir::toNativeSeparators(mRun.packageBeside())));
        break;
    case InstallRun::Phase::Extracting:
        sayOut(tr("Extracting the package"));
        break;
    case InstallRun::Phase::InstallingRuntime:
        sayOut(tr("Installing the Python runtime"));
        break;
    case InstallRun::Phase::Registering:
        sayOut(tr("Registering"));
        break;
    case InstallRun::Phase::CleaningUp:
        sayOut(tr("Cleaning up"));
        break;
    case InstallRun::Phase::Idle:
    case InstallRun::Phase::WaitingForRetry:
    case InstallRun::Phase::Finished:
    case InstallRun::Phase::Failed:
    case InstallRun::Phase::HandedOver:
        break;  // the ends speak for themselves
    }
}

void SilentInstall::reportProgress(const QString &what, int percent)
{
    const int tenth = qBound(0, percent, 100) / 10;
    if (tenth <= mLastTenth)
        return;
    mLastTenth = tenth;
    sayOut(QStringLiteral("%1: %2 %").arg(what).arg(tenth * 10));
}

void SilentInstall::finish(ExitCode code, const QString &errorLine)
{
    // The run's private files (the unpacking tool's copy, the private folder) go with it; a
    // download that failed keeps its partial file in Downloads for the next run to resume.
    mRun.removePrivateFiles();
    endWith(code, errorLine, mLogFolder);
}
