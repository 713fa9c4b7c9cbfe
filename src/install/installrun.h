#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>

#include "core/failure.h"
#include "install/installtarget.h"
#include "install/packagesource.h"
#include "install/sevenzipjob.h"
#include "platform/platform.h"

class HttpHelper;
class UsageReporter;

// One installation run: the folders and scope the user chose (or the elevated continuation was
// handed), and the steps that turn them into an installed application.
//
// The run is a state machine. Each step starts, reports its progress and ends exactly once with a
// result that arrives through the event loop; the run then takes its next phase, in one place
// (enterPhase), and nothing waits in a nested event loop:
//
//   Idle -> Preparing -> ObtainingPackage -> Extracting -> InstallingRuntime -> Registering
//        -> CleaningUp -> Finished
//   ObtainingPackage -> WaitingForRetry (a failed download; the user's retry starts again)
//   any step -> Failed (the run can do nothing more; fatal or mendable, as its failure says)
//   Idle -> HandedOver (an elevated copy of the installer carries on)
//
// It knows no widget: a window or an unattended caller forwards the choices into it and shows
// what it reports through its signals.
class InstallRun : public QObject
{
    Q_OBJECT

public:
    enum class Phase {
        Idle,
        Preparing,
        ObtainingPackage,
        WaitingForRetry,
        Extracting,
        InstallingRuntime,
        Registering,
        CleaningUp,
        Finished,
        Failed,
        HandedOver,
    };
    Q_ENUM(Phase)

    // Where a 7-Zip percentage lands on the window's progress scale (0-100 download, 100-200
    // package, 200-250 Python runtime).
    struct ProgressBand {
        int base;
        int span;
    };
    static constexpr ProgressBand kPackageBand{100, 100};
    static constexpr ProgressBand kPythonBand{200, 50};

    static constexpr const char *kIncompleteMarker = installtarget::kIncompleteMarker;

    // The coordinator and the reporter outlive the run.
    InstallRun(HttpHelper &downloader, UsageReporter &reporter, QObject *parent = nullptr);
    ~InstallRun() override;

    Phase phase() const { return mPhase; }

    // The choices, made before the run starts. Paths always use "/" separators.
    const QString &targetPath() const { return mTargetPath; }
    const QString &workSpacePath() const { return mWorkSpacePath; }
    const QString &installPath() const { return mInstallPath; }
    const QString &programPath() const { return mProgramPath; }
    const QString &folderName() const { return mFolderName; }
    const QString &configPath() const { return mConfigPath; }
    bool currentUserOnly() const { return mCurrentUserOnly; }
    bool needElevation() const { return mNeedElevation; }
    bool freshInstall() const { return mFreshInstall; }
    bool workSpaceChosen() const { return mWorkSpaceChosen; }
    int retryCount() const { return mRetryCount; }
    // The package archive found beside the installer (empty: none, the run downloads).
    const QString &packageBeside() const { return mPackageBeside; }
    // Whether the run has a package file: one beside the installer, or the download's, once its
    // name in Downloads is known.
    bool hasPackageFile() const { return !mPackageBeside.isEmpty() || !mDownloadPath.isEmpty(); }

    void setTargetPath(const QString &path) { mTargetPath = path; }
    void setWorkSpacePath(const QString &path) { mWorkSpacePath = path; }
    void setConfigPath(const QString &path) { mConfigPath = path; }
    void setCurrentUserOnly(bool on) { mCurrentUserOnly = on; }
    void setNeedElevation(bool on) { mNeedElevation = on; }
    void setFreshInstall(bool on) { mFreshInstall = on; }
    void setWorkSpaceChosen(bool on) { mWorkSpaceChosen = on; }
    // An unattended run (no window, nobody at the screen): the events that stand for a person's
    // click are left out, every other event is reported as in a window's run.
    void setUnattended(bool on) { mUnattended = on; }
    bool unattended() const { return mUnattended; }

    // The values the steps after the extraction get a copy of.
    InstallTarget target() const;

    // Takes the machine-wide lock of an installation run, waiting up to waitMs for it, and logs
    // the outcome: Held when another installer holds it, Unusable when no run can take it (the
    // log names why). Held until the process ends.
    [[nodiscard]] platform::RunLockStatus acquireRunLock(unsigned waitMs);

    // Elevated continuation: store the four handed-over values and start the run at once. From
    // here on the run is the elevated copy's: it installs only bytes it has checked itself, from
    // its private folder.
    void applyCommandLine(const QString &installFolder, const QString &workspaceFolder,
                          bool freshInstall, bool currentUserOnly);

    // The install control: hands the run over to an elevated copy of the installer when the
    // scope or the folder needs administrator rights (handedOver; nothing when the user declines
    // the prompt; failed when the system refuses to start it), otherwise starts it here.
    void installOrHandOver();
    // A retry after a failed download: counted, then the run starts again.
    void retryInstall();
    // Stops what still works (7-Zip, an unpack, a clean-up) and removes the run's private files
    // (the unpacking tool, the elevated copy's private folder); called before the process ends.
    void removePrivateFiles();
    // The elevated copy's private folder, empty until the run has made it.
    const QString &privateFolder() const { return mPrivateFolder; }
    // Starts the installed application's launcher as the signed-in desktop user, and logs the
    // outcome. NoDesktopUser: this process has administrator rights and nobody to start it as,
    // so it is not started (the window tells the user how to start it).
    platform::LaunchResult startLauncher() const;

    // Target layout and previous installation.
    // The package archive beside the installer (folder empty) and the edition's folder name.
    void getInstallerPath(const QString &folder);
    void defaultPaths();
    // An installation of the product was there before this run: an uninstall entry (current user
    // or machine) or an installed tree in one of the default folders. The same answer in the
    // first process and in its elevated copy, which asks before anything is installed.
    [[nodiscard]] bool previousInstallationFound() const;
    [[nodiscard]] static QString getFileVersion(const QString &filePath);

    // User configuration and migration (on the GUI thread, before the extraction).
    void initWorkspacePath();
    void storeConfigPath();
    [[nodiscard]] static QString configFolderName(const QString &path)
    {
        return installtarget::configFolderName(path);
    }

    // The steps after the extraction, for this run's target (registration.h, auxiliary.h).
    void copyDefaultContent();
    [[nodiscard]] bool registerInstallation();
    [[nodiscard]] bool moveWebExtensions();
    [[nodiscard]] bool needUpdateThumbnailDll(QString &version);
    // False when the library is refused (auxiliary::registerThumbnailProvider).
    bool updateThumbnailDll(const QString &version);

    // The event of the install click, with the scope the run asks for.
    void reportInstallStartClick();

    // The end of the package's extraction (the run's own 7-Zip job reports here): the Python
    // runtime, then the registration or the failure.
    void onPackageExtracted(const ExtractionOutcome &outcome);

signals:
    void phaseChanged(InstallRun::Phase phase);
    // The run has begun: the choice is over and the download (or the package) is next.
    void runStarted();
    // No package after 60 s of downloading: the window offers the full package's page.
    void downloadTimeout();
    // The download's outcome has been handled (unpacked, or found missing).
    void packageReady();
    // The download failed; the run waits for retryInstall.
    void downloadFailed(const failure::Failure &failure);
    // The extraction starts; the window must not be closed until it has ended.
    void installing();
    void progressChanged(int value);
    // The tree is in place: the configuration and the system registration are next.
    void registering();
    // 7-Zip has ended (and the Python runtime with it) and the tree is registered, or the
    // extraction failed; the window may be closed again.
    void extractionEnded();
    // Everything is installed and registered.
    void finished();
    // The clean-up after a finished run is done too: nothing of the run works any more.
    void settled();
    // The run cannot go on as it is: a failure that offers no retry ends the run (the window shows
    // it and the process ends); one that does (files in use, an elevated start the system
    // refused) leaves it where the user can try again.
    void failed(const failure::Failure &failure);
    // An elevated copy of the installer carries on; this process has nothing more to do.
    void handedOver();
    // initWorkspacePath's decisions: the workspace folder, and whether the user may change it.
    void workSpacePathChanged(const QString &path);
    void workSpaceEditableChanged(bool editable);

private:
    // The one place where the phase changes.
    void enterPhase(Phase next);

    void startInstall();
    void onPackageObtained(const PackageSource::Result &result);
    void startExtraction();
    // The 7-Zip program of the run: prepared on first use, then the same for every extraction.
    const QString &tool();
    void onRuntimeInstalled(int runtimeCode);
    void registerTree();
    void onRegistered(const failure::Failure &registration);
    void onExtensionsMoved(const failure::Failure &registration, bool moved);
    void startCleanup();

    // Ends the run with the failure after reporting the failed install result.
    void failInstall(const failure::Failure &failure);
    // The package or the Python runtime could not be extracted completely.
    void endFailedExtraction(int errorCode, const QString &unreplacedFile);
    bool makePrivateFolder();
    // The install folder is one this run may install into, made when missing; otherwise the run
    // has failed with the reason.
    bool admitTargetFolder();
    // The marker of a first installation that has not completed yet (installtarget.h).
    void writeIncompleteMarker();

    HttpHelper &mDownloader;
    UsageReporter &mReporter;
    std::unique_ptr<platform::RunLock> mRunLock;
    PackageSource mSource;
    Phase mPhase = Phase::Idle;

    // The choices.
    QString mTargetPath;
    QString mWorkSpacePath;
    QString mInstallPath;
    QString mProgramPath;
    QString mFolderName;
    QString mConfigPath;
    QString mPackageBeside;
    bool mCurrentUserOnly = true;
    bool mNeedElevation = false;
    bool mFreshInstall = false;
    bool mWorkSpaceChosen = false;
    bool mElevatedCopy = false;  // started as the elevated continuation
    bool mUnattended = false;    // started without a window: no click events
    int mRetryCount = 0;

    // What the steps of this run produced.
    QString mDownloadPath;      // the download's name in Downloads, once known
    QString mTool;              // the 7-Zip program every extraction of the run starts
    QString mPrivateFolder;     // the elevated copy's folder that only it can write
    PackageSource::Result mPackage;  // the archive to extract and the folders it came with
    QDateTime mInstallStart;
    bool mHadInstallation = false;  // the install folder held an installation before the extraction
    std::unique_ptr<SevenZipJob> mExtraction;
    ExtractionOutcome mExtracted;   // the package's extraction, judged once the runtime is in place
};
