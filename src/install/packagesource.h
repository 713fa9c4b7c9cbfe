#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

#include "core/failure.h"
#include "download/httphelper.h"
#include "install/sevenzipjob.h"

class ReleaseClient;
class UsageReporter;

// Where the package archive of a run comes from, as one step: the package beside the installer,
// taken as it is (the user's own run) or checked by the elevated copy against the release and
// copied into its private folder; otherwise downloaded (by the elevated copy into its private
// folder), and the download archive unpacked into a new folder of the run's own, while the
// download is checked (by the elevated copy only over https or from this machine; after the
// check otherwise).
//
// Each start ends exactly once with `ended`, from the event loop.
class PackageSource : public QObject
{
    Q_OBJECT

public:
    struct Request {
        QString packageBeside;  // the package archive found beside the installer, or empty
        bool elevatedCopy = false;
        QString privateFolder;  // the elevated copy's; where it copies what it installs
        QString tool;           // the 7-Zip program the run prepared
        int retryCount = 0;
        bool unattended = false;  // nobody clicked: the click events are not reported
    };

    struct Result {
        // Set when the download failed: the run waits for the user's retry.
        failure::Failure downloadFailure;
        bool downloaded = false;  // the package came from this run's download
        QString package;          // the archive to extract; empty when none was found
        QString unpackFolder;     // the folder this run created for the unpack (the run's from now on)
        QString unpackPath;       // its package folder ("<unpack folder>/Mirova Render")
        QString privateArchive;   // the elevated copy's download archive in its private folder
    };

    PackageSource(HttpHelper &downloader, UsageReporter &reporter, QObject *parent = nullptr);
    ~PackageSource() override;

    void start(const Request &request);
    // Ends the step without a result: 7-Zip stopped, an unpack folder not yet handed on removed.
    void stop();
    // How long an attempt downloads before downloadTimeout (60 s); tests shorten it.
    void setDownloadTimeoutInterval(int milliseconds) { mTimeout.setInterval(milliseconds); }

signals:
    // The download's local path is known (the package's name in Downloads).
    void packageNamed(const QString &path);
    // No package after 60 s of downloading, in the attempt still downloading: an attempt that
    // ended (downloaded, failed or stopped) never gets it, not even during the next attempt.
    void downloadTimeout();
    void ended(const PackageSource::Result &result);

private:
    void download();
    void checkBesideInstaller(const releasequery::Answer &answer);
    void onDownloaded(const DownloadedPackage &package);
    void onDownloadFailed(const failure::Failure &failure);
    // Unpacks an archive into a new folder of the run's own at (or beside) preferredFolder, then
    // ends with the package inside it (none when 7-Zip could not unpack it completely).
    void unpackAndEnd(const QString &archive, const QString &preferredFolder);
    void onUnpacked(const QString &archive, const ExtractionOutcome &outcome);
    void finish(Result result);

    // The unpack while the download is checked (the elevated copy's only for a download over https
    // or from this machine).
    void startEarlyUnpack(const QString &partPath);
    void endEarlyUnpack(bool matched);
    void onEarlyUnpackEnded(const ExtractionOutcome &outcome);
    // Keeps a whole early unpack, or discards it; lets the download go on when it waited.
    void judgeEarlyUnpack();
    // Stops the early unpack and removes its folder; false when the folder could not be removed whole.
    bool discardEarlyUnpack();

    HttpHelper &mDownloader;
    UsageReporter &mReporter;
    Request mRequest;
    bool mActive = false;
    QTimer mTimeout;  // the slow-download hint of the attempt downloading now
    std::unique_ptr<ReleaseClient> mReleaseClient;
    std::unique_ptr<SevenZipJob> mUnpack;   // the download archive's unpack
    QString mUnpackFolder;                  // its folder, until handed on with the result
    QString mPrivateArchive;
    QString mDownloadPath;      // the package's name in Downloads, once the download knows it
    bool mDownloaded = false;
    bool mBesideUnpack = false;  // the elevated copy unpacks the release's archive found beside it

    std::unique_ptr<SevenZipJob> mEarlyUnpack;
    QString mEarlyUnpackFolder;
    bool mEarlyUnpackHolds = false;  // the download waits for the early unpack before its rename
    bool mEarlyUnpacked = false;     // the check passed and the unpack is whole
    bool mChecked = false;           // the check passed while the early unpack ran
    ExtractionOutcome mEarlyOutcome;
};

Q_DECLARE_METATYPE(PackageSource::Result)
