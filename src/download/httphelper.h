#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QThread>
#include <QVector>

#include <memory>

#include "download/releaseinfo.h"
#include "download/releasequery.h"
#include "download/streamingdigest.h"

class DownloadHelper;

// MD5 of a file as 32 lower-case hexadecimal characters; empty when it cannot be read.
[[nodiscard]] QString FileMd5(const QString &filePath);

// The download coordinator: asks the release service for the newest package, fetches it in six
// byte ranges into the Downloads folder and verifies it.
class HttpHelper : public QObject
{
    Q_OBJECT

public:
    explicit HttpHelper(QObject *parent = nullptr);
    ~HttpHelper() override;

    QString ApiBaseUrl() const { return apiBaseUrl; }
    QString Region() const { return region; }

    // Blocks in nested event loops until FileDownloadFinished or DownloadFail has been emitted.
    void DownloadLatestInstaller();

    // Asks the release service for the newest package and waits (in a nested event loop) for the
    // complete answer or the query's deadline; no answer reads as an empty one.
    [[nodiscard]] releasequery::Answer QueryRelease();

    // The MD5 digest (hexadecimal text) of the release the last download was checked against.
    QString ExpectedMd5() const { return expectedMd5; }

    // Downloads into "<localPath>.part" and renames it to localPath only once its MD5 matches.
    // Nothing at localPath is ever written through (a link there is replaced as a name by the
    // verified package). Where a folder of the user's holds one of the working names, or they
    // would pass the 255-byte limit of a file name, the working files get other names beside the
    // package (a "~2" added, or the name shortened with a tag of its MD5), the same in every attempt.
    //
    // A failed or abandoned run keeps the partial file and its control record
    // "<localPath>.parts" (resumerecord.h): the next run, in this process or a later one, requests
    // only what each part still lacks when the record names the same release and split and the
    // partial file is a plain file of the package's size. Otherwise the partial file is created
    // new. A resumed file whose MD5 does not match is removed with its record, so the next run
    // downloads everything.
    void StartPartDownloads(const QString &url, const QString &localPath, const QString &md5,
                            qint64 size);
    [[nodiscard]] QString LocalInstallerPath(const QString &url) const;

    // A folder that only this process can write (empty: none). When set, the check of a download
    // also writes the bytes it digests into a new file of the package's name there, and a
    // download that passes its check leaves VerifiedCopy() set to it: a copy whose bytes are
    // exactly those checked, whatever happens to the file in Downloads afterwards.
    void SetVerifiedCopyFolder(const QString &folder) { verifiedCopyFolder = folder; }
    // The checked copy of the last download; empty when there is none (no folder set, a package
    // that was already in Downloads, a copy that could not be written whole).
    QString VerifiedCopy() const { return verifiedCopy; }

signals:
    void DownloadFail(int errorCode);
    void InstallerPath(const QString &path);
    void DownloadProgress(float speed, int percent);
    void FileDownloadFinished(int consumeTimes);
    // Every part is on disk and the check of the whole file begins. The file at partPath keeps its
    // bytes until PartFileChecked; a handler may start reading it meanwhile, but nothing read may
    // be used unless the check passes.
    void PartFileComplete(const QString &partPath);
    // The check has ended. Handlers let go of the partial file before they return: it is given
    // the package's name (matched) or removed next.
    void PartFileChecked(bool matched);

private slots:
    void UpdateDownloadInfo(float speed, qint64 doneBytes);
    void SubPartFinished();
    void DownloadFailSlot();
    void PartResumeRefused(qint64 resumedBytes);

private:
    void InitConfig();
    void connectDownloader(DownloadHelper *downloader);

    QString apiBaseUrl;
    QString region;
    QNetworkAccessManager network;  // the release query's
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
    QString verifiedCopyFolder;
    QString verifiedCopy;
    // True from the start of the parts until they have ended; late part signals of an ended run
    // are ignored so that every run signals exactly once.
    bool runActive = false;
    // The parts of a failed run have ended; DownloadFail follows once its record is on disk.
    bool failPending = false;
    // Per part of the run: bytes from the part's first byte on disk without a gap (as of the
    // last look at its downloader), and whether a downloader of this run is working on it.
    QVector<qint64> partDone;
    QVector<bool> partRunning;

    // The record is brought up to date off the GUI thread: the partial file is synced, then the
    // record naming what the sync covered replaces the old one. One such job at a time.
    struct RecordJob;
    std::unique_ptr<QThread> recordThread;
    std::shared_ptr<RecordJob> recordJob;
    quint64 recordJobNumber = 0;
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
    void onRecordJobEnded(quint64 number);
    // Blocks until a running record job has ended (at most one sync of the partial file).
    void waitForRecord(bool serveEvents = false);
    // The run has failed: it keeps its partial file, and its failure is signalled once the
    // record of how far each part came is on disk (the GUI thread does not wait for the disk).
    void failKeepingProgress();
    void recordFinalProgress();  // the last record job of a failed run; the file is closed
    void signalFailure();
    // All six parts have ended: the byte count, the MD5 check and the package's name.
    void verifyDownload();
    // The checked file cannot become the package (mismatch, or its name cannot be given): the
    // partial file, its record and the check's copy go, and the run fails.
    void failCheckedDownload();
    // Removes the partial file and its record (nothing of them is of use any more).
    void removePartFile();
};
