#pragma once

#include <QDateTime>
#include <QObject>
#include <QProcess>
#include <QThread>
#include <QString>
#include <QVariant>

#include <memory>

#include "platform/platform.h"

class HttpHelper;
class UsageReporter;

// One installation run: the folders and scope the user chose, the package archive, the
// configuration folder, and the pipeline that turns them into an installed application (download
// wait, unpacking, extraction, configuration, registration, auxiliary components, clean-up).
//
// It knows no widget. The window forwards the user's choices into it and shows what it reports
// through its signals; a failure that ends the run is reported with fatalError, after which the
// run does nothing more.
class InstallRun : public QObject
{
    Q_OBJECT

public:
    // Where a 7-Zip percentage lands on the window's progress scale (0-100 download, 100-200
    // package, 200-250 Python runtime).
    struct ProgressBand {
        int base;
        int span;
    };
    static constexpr ProgressBand kPackageBand{100, 100};
    static constexpr ProgressBand kPythonBand{200, 50};

    // A file in the install folder from the start of a first installation's extraction to the end
    // of its registration: the tree of a run that was killed in between is no installation yet.
    static constexpr const char *kIncompleteMarker = "/.install-incomplete";

    // The coordinator and the reporter belong to the window and outlive the run.
    InstallRun(HttpHelper &downloader, UsageReporter &reporter, QObject *parent = nullptr);
    ~InstallRun() override;

    // Run state. Paths always use "/" separators.
    const QString &targetPath() const { return mTargetPath; }
    const QString &workSpacePath() const { return mWorkSpacePath; }
    const QString &installPath() const { return mInstallPath; }
    const QString &programPath() const { return mProgramPath; }
    const QString &packagePath() const { return mPackagePath; }
    const QString &unpackPath() const { return mUnpackPath; }
    const QString &folderName() const { return mFolderName; }
    const QString &configPath() const { return mConfigPath; }
    bool currentUserOnly() const { return mCurrentUserOnly; }
    bool needElevation() const { return mNeedElevation; }
    bool freshInstall() const { return mFreshInstall; }
    bool workSpaceChosen() const { return mWorkSpaceChosen; }
    int retryCount() const { return mRetryCount; }

    void setTargetPath(const QString &path) { mTargetPath = path; }
    void setWorkSpacePath(const QString &path) { mWorkSpacePath = path; }
    void setPackagePath(const QString &path) { mPackagePath = path; }
    void setConfigPath(const QString &path) { mConfigPath = path; }
    void setCurrentUserOnly(bool on) { mCurrentUserOnly = on; }
    void setNeedElevation(bool on) { mNeedElevation = on; }
    void setFreshInstall(bool on) { mFreshInstall = on; }
    void setWorkSpaceChosen(bool on) { mWorkSpaceChosen = on; }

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
    // the prompt), otherwise starts it here.
    void installOrHandOver();
    // A retry after a failed download: counted, then the run starts again.
    void retryInstall();
    // Removes the run's private files (the unpacking tool, the elevated copy's private folder);
    // called before the process ends.
    void removePrivateFiles();
    // The elevated copy's private folder, empty until the run has made it.
    const QString &privateFolder() const { return mPrivateFolder; }
    // Starts the installed application's launcher as the signed-in desktop user.
    bool startLauncher() const;

    // Install run and package extraction.
    void startInstall();
    void onPackageDownloaded(int consumeTimes);
    void onExtractOutput(QProcess *process, ProgressBand band);
    void onExtractFinished(QProcess *process, int exitCode, QProcess::ExitStatus exitStatus);

    // Target layout and previous installation.
    void getInstallerPath(const QString &folder);
    void defaultPaths();
    // An installation of the product was there before this run: an uninstall entry (current user
    // or machine) or an installed tree in one of the default folders. The same answer in the
    // first process and in its elevated copy, which asks before anything is installed.
    [[nodiscard]] bool previousInstallationFound() const;
    void copyDefaultContent();
    [[nodiscard]] static QString getFileVersion(const QString &filePath);

    // System registration.
    // False when a copy or a settings write into the configuration failed (the rest is done).
    [[nodiscard]] bool registerInstallation();
    void registerUserProfiles();
    static void setRegistryValue(const QString &keyPath, const QString &valueName,
                                 const QVariant &value, bool write);

    // User configuration and migration.
    void initWorkspacePath();
    void storeConfigPath();
    [[nodiscard]] static QString configFolderName(const QString &path);

    // Auxiliary components.
    // 0 when the runtime is in place (or the package has none); otherwise 7-Zip's exit code, its
    // crash, or sevenzip::kNotStartedCode.
    [[nodiscard]] int installPython(const QString &installFolder);
    [[nodiscard]] bool needUpdateThumbnailDll(QString &version);
    void updateThumbnailDll(const QString &version);
    // False when a file could not be moved whole; it then stays where it was.
    [[nodiscard]] bool moveWebExtensions();
    void removeUnpackedFiles();

    // The event of the install click, with the scope the run asks for.
    void reportInstallStartClick();

signals:
    // The run has begun: the choice is over and the download (or the package) is next.
    void runStarted();
    // No package after 60 s of downloading: the window offers the full package's page.
    void downloadTimeout();
    // The download's outcome has been handled (unpacked, or found missing).
    void packageReady();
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
    // The run cannot go on; message is the translated text for the user.
    void fatalError(const QString &message);
    // The installation failed in a way the user can mend (files in use); a retry may succeed.
    void installFailed(const QString &message);
    // An elevated copy of the installer carries on; this process has nothing more to do.
    void handedOver();
    // initWorkspacePath's decisions: the workspace folder, and whether the user may change it.
    void workSpacePathChanged(const QString &path);
    void workSpaceEditableChanged(bool editable);

private:
    void connectDownloader();
    // Stops the run's 7-Zip processes that still work; none of their signals reaches the run.
    void stopChildProcesses();
    // Ends the run with the fatal message after reporting the failed install result.
    void failInstall(int errorCode);
    // The package or the Python runtime could not be extracted completely.
    void endFailedExtraction(int errorCode, const QString &unreplacedFile);
    // Unpacks a download archive into a new folder of the run's own at preferredFolder (or beside
    // it, when that name is taken) and takes the package archive inside it (getInstallerPath);
    // false (and no package) when no folder could be made or 7-Zip could not unpack it completely.
    bool unpackDownloadArchive(const QString &archive, const QString &preferredFolder);
    // Removes the unpack folder this run created, with everything in it: the run has ended
    // without using it up.
    void discardUnpackFolder();

    // The download archive's path without its last extension: ".../pkg.7z" -> ".../pkg". Only the
    // file name is cut, so a dot in a folder name never moves the unpack folder elsewhere, and a
    // name without any dot gets a suffix instead of colliding with the archive itself.
    static QString unpackFolderOf(const QString &archive);

    // The unpack of a download while its check runs (earlyunpack.cpp): started when every part is
    // on disk, into a folder the run creates; kept only when the check passes and 7-Zip unpacked
    // it whole, otherwise stopped and removed.
    void startEarlyUnpack(const QString &partPath);
    void endEarlyUnpack(bool matched);
    // Takes a kept early unpack as the run's unpack folder (getInstallerPath); false when none.
    bool takeEarlyUnpack();
    void discardEarlyUnpack();

    // The elevated copy's own inputs. Its private folder is made on first use; a copy of an
    // archive there comes with the digest of the bytes copied (empty path on failure).
    bool makePrivateFolder();
    QString privateCopyOf(const QString &archive, QString *md5);
    // A package beside the installer, as the elevated copy may use it: checked against the
    // release record when the service answers (else taken, logged as not verified), and in
    // either case used only from its private copy. Clears mPackagePath when it is refused.
    void checkPackageBesideInstaller();

    HttpHelper &mDownloader;
    UsageReporter &mReporter;
    std::unique_ptr<platform::RunLock> mRunLock;

    QString mTargetPath;
    QString mWorkSpacePath;
    QString mInstallPath;
    QString mProgramPath;
    QString mPackagePath;
    QString mUnpackPath;
    QString mFolderName;
    QString mConfigPath;
    bool mCurrentUserOnly = true;
    bool mNeedElevation = false;
    bool mFreshInstall = false;
    bool mWorkSpaceChosen = false;
    int mRetryCount = 0;
    QDateTime mInstallStart;

    bool mDownloaderConnected = false;  // the coordinator's signals are connected once
    bool mDownloadFailed = false;       // the last download attempt signalled DownloadFail
    bool mHadInstallation = false;      // the install folder held an installation before the extraction
    bool mElevatedCopy = false;         // started as the elevated continuation
    QString mPrivateFolder;             // the elevated copy's folder that only it can write
    QString mPrivateArchive;            // the archive the elevated copy unpacked there
    std::unique_ptr<QThread> mCleanup;  // the removal of the unpacked files at the run's end
    QString mUnpackFolder;              // the folder this run created for the download's unpack
    QProcess *mEarlyUnpack = nullptr;   // 7-Zip on the partial file while it is checked
    QString mEarlyUnpackFolder;         // the folder it unpacks into, created new by this run
    bool mEarlyUnpacked = false;        // the check passed and the unpack is whole
};
