#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QThread>
#include <QVector>

#include <memory>
#include <string>

#include "core/failure.h"
#include "download/releaseinfo.h"
#include "download/releasequery.h"
#include "download/streamingdigest.h"

class DownloadHelper;
class ReleaseClient;
class ResumeRecordWriter;

// What a download that passed its check hands on: the package's path (in Downloads, or in the
// private folder when one is set), the checked package in the private folder (empty when the
// package was found in Downloads, where any program of the user can change it), the release's MD5
// in its compared form and the attempt's duration in seconds (0 when the package was in Downloads
// already).
struct DownloadedPackage {
    QString path;
    QString verifiedCopy;
    QString md5;
    int seconds = 0;
};
Q_DECLARE_METATYPE(DownloadedPackage)

// The download coordinator: asks the release service for the newest package, fetches it in six
// byte ranges into the Downloads folder and verifies it.
//
// An attempt (DownloadLatestInstaller) ends exactly once, with FileDownloadFinished or
// DownloadFail, always from the event loop: nothing waits in a nested loop, and a caller never
// sees the result inside its own call.
class HttpHelper : public QObject
{
    Q_OBJECT

public:
    explicit HttpHelper(QObject *parent = nullptr);
    ~HttpHelper() override;

    QString ApiBaseUrl() const { return apiBaseUrl; }
    QString Region() const { return region; }

    // Starts an attempt: the release query, a package already in Downloads, or the six parts.
    // Returns at once. A call while an attempt runs is ignored (logged).
    void DownloadLatestInstaller();

    // The release's MD5 the last attempt checks against, in the compared form (md5.h).
    QString ExpectedMd5() const { return expectedMd5; }
    // The package URL the last attempt's parts are fetched from, as the release service gave it.
    QString PackageUrl() const { return downloadUrl; }
    // The file the last attempt downloads into: the package's name in Downloads, or in the
    // private folder when one is set.
    QString PackagePath() const { return packagePath; }

    // Downloads into "<localPath>.part" and renames it to localPath only once its MD5 matches.
    // Nothing at localPath is ever written through (a link there is replaced as a name by the
    // verified package). A folder of the user's at localPath is left alone: the package gets the
    // name "<stem>~2<extension>" beside it (packagenaming::freePackagePath), which the outcome's
    // DownloadedPackage::path names. Where a folder of the user's holds one of the working names,
    // or they would pass the 255-byte limit of a file name, the working files get other names
    // beside the package (a "~2" added, or the name shortened with a tag of its MD5), the same in
    // every attempt.
    //
    // A failed or abandoned run keeps the partial file and its control record
    // "<localPath>.parts" (resumerecord.h): the next run, in this process or a later one, requests
    // only what each part still lacks when the record names the same release and split and the
    // partial file is a plain file of the package's size. Otherwise the partial file is created
    // new. A resumed file whose MD5 does not match is removed with its record, so the next run
    // downloads everything. Ends like an attempt, with one of the two result signals.
    void StartPartDownloads(const QString &url, const QString &localPath, const QString &md5,
                            qint64 size);
    [[nodiscard]] QString LocalInstallerPath(const QString &url) const;

    // A folder that only this process can write (empty: none). When set, the parts are written
    // there instead of Downloads (the partial file and its record beside "<folder>/<package>"),
    // the checked file gets the package's name there and is handed on as
    // DownloadedPackage::verifiedCopy: no program of the user can change a byte of it between the
    // check and its use, and nothing is written into Downloads. A package already in Downloads
    // with the release's MD5 is still handed on where it lies (no verifiedCopy). The folder dies
    // with the process, so the record is written only when an attempt fails (for a Retry in this
    // process), without the once-a-second syncs that serve a later process.
    void SetPrivateFolder(const QString &folder) { privateFolder = folder; }

    // Called by a handler of PartFileChecked(true) that still reads the partial file (the unpack
    // beside the check): the file keeps its working name, and the attempt does not end, until
    // ReleasePartFile is called.
    void HoldPartFile();
    void ReleasePartFile();

signals:
    void DownloadFail(const failure::Failure &failure);
    // Where the package of this attempt lies or will lie (beside a folder at its name: its other name).
    void InstallerPath(const QString &path);
    void DownloadProgress(float speed, int percent);
    void FileDownloadFinished(const DownloadedPackage &package);
    // Every part is on disk and the check of the whole file begins. The file at partPath keeps its
    // bytes until PartFileChecked; a handler may start reading it meanwhile, but nothing read may
    // be used unless the check passes.
    void PartFileComplete(const QString &partPath);
    // The check has ended. A handler that still reads the partial file lets go of it before it
    // returns (mismatch: the file is removed next) or holds it (HoldPartFile) until it has.
    void PartFileChecked(bool matched);

private slots:
    void UpdateDownloadInfo(float speed, qint64 doneBytes);
    void SubPartFinished();
    void DownloadFailSlot();
    void PartResumeRefused(qint64 resumedBytes);

private:
    void InitConfig();
    void connectDownloader(DownloadHelper *downloader);

    // The attempt's steps, each run from the event loop when the one before has its result.
    void onReleaseAnswered(const releasequery::Answer &answer);
    // The package already in Downloads has been digested off the GUI thread (empty: none there,
    // or it could not be read): a match ends the attempt, anything else downloads the parts.
    void onLocalDigest(const QString &localPath, const QString &localMd5);
    // path, or the package's other name beside a folder of the user's at path
    // (packagenaming::freePackagePath), logged with the reason.
    QString usablePackagePath(const QString &path) const;
    // The attempt's outcome. Queued: it reaches the handlers from the event loop, never inside the
    // call that started the attempt, and the attempt counts as running until then.
    void finishAttempt(const DownloadedPackage &package);
    void failAttempt(const failure::Failure &failure);

    QString apiBaseUrl;
    QString region;
    std::unique_ptr<ReleaseClient> releaseClient;
    std::unique_ptr<ResumeRecordWriter> recordWriter;
    // From the start of an attempt until its outcome has been signalled.
    bool attemptActive = false;
    // Digests the package already in Downloads; it gets copies, never this object.
    std::unique_ptr<QThread> localDigestThread;
    std::unique_ptr<QFile> packageFile;  // open from the start of the parts to the run's end
    QString packagePath;  // the package's name in Downloads, given only to a verified file
    QString partPath;     // the file this run writes, beside packagePath
    QString recordPath;   // the partial file's control record, beside packagePath
    int finishedParts = 0;
    qint64 totalSize = 0;
    qint64 receivedBytes = 0;
    QDateTime downloadStart;
    QElapsedTimer progressLogged;  // since the whole download's progress was last logged
    QString downloadUrl;
    QList<DownloadHelper *> downloaders;
    QString expectedMd5;
    // The digest of this run's partial file, taken while the parts arrive as far as the file is
    // final; it is of no use once a part rewrites bytes it had written before.
    StreamingDigest digest;
    bool digestUsable = false;
    QString privateFolder;
    QString verifiedCopy;
    // True from the start of the parts until they have ended; late part signals of an ended run
    // are ignored so that every run signals exactly once.
    bool runActive = false;
    // The parts of a failed run have ended; its failure (pendingFailure) follows once its record
    // is on disk.
    bool failPending = false;
    failure::Failure pendingFailure;
    // The parts have ended and the check waits for the digest's thread and the last record job.
    bool checking = false;
    // PartFileChecked(true) is being emitted: a handler may hold the partial file.
    bool offeringHold = false;
    bool partFileHeld = false;
    // The check matched while a handler held the file: its name is given on ReleasePartFile.
    bool awaitingRelease = false;
    // Per part of the run: bytes from the part's first byte on disk without a gap (as of the
    // last look at its downloader), and whether a downloader of this run is working on it.
    QVector<qint64> partDone;
    QVector<bool> partRunning;

    // The record is brought up to date off the GUI thread (recordWriter), one job at a time.
    bool recordWanted = false;     // a part ended while a job ran: another job follows it
    QElapsedTimer recordClock;     // since the last job started
    bool recordFailureLogged = false;

    // Opens the partial file of this run: the one of an earlier attempt when its record matches
    // (partDone then holds what is on disk), else a new one. False when neither can be had.
    [[nodiscard]] bool openPartFile(const QString &url, const QString &md5, qint64 size);
    // Reads what the running downloaders have written into partDone.
    void takeProgress();
    // Starts the digest of this run's partial file (and its copy, when a folder is set).
    void startDigest();
    // Lets the digest go as far as the partial file is final.
    void advanceDigest();
    // Starts a record job for partDone as it is now (only when the partial file is open).
    void recordProgress();
    void recordProgressSoon();  // once a second at most while chunks arrive
    // The record lets a later process resume; a private folder goes with this one, so there only a
    // failed attempt records its parts (for a Retry in this process).
    bool recordServesLaterRuns() const { return privateFolder.isEmpty(); }
    void onRecordJobEnded(const QString &error);
    void noteRecordError(const std::string &error);  // logged once per run
    // Blocks until a running record job has ended (at most one sync of the partial file); only
    // where no job is expected to run (the start of the parts, a package found in Downloads).
    void joinRecordJob();
    // The run has failed: it keeps its partial file, and its failure is signalled once the
    // record of how far each part came is on disk (the GUI thread does not wait for the disk).
    void failKeepingProgress(failure::Reason reason);
    void recordFinalProgress();  // the last record job of a failed run; the file is closed
    void signalFailure();
    // All six parts have ended: the byte count, then the MD5 check once the digest's thread and
    // the last record job have ended (continueCheck), then the package's name (namePackage).
    void verifyDownload();
    void continueCheck();
    void namePackage();
    // The checked file cannot become the package (mismatch, or its name cannot be given): the
    // partial file, its record and the check's copy go, and the run fails.
    void failCheckedDownload(failure::Reason reason);
    // Removes the partial file and its record (nothing of them is of use any more).
    void removePartFile();
};
