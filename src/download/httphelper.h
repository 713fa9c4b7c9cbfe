#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>

#include <memory>

#include "download/releaseinfo.h"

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
    void StartPartDownloads(const QString &url, const QString &localPath, const QString &md5,
                            qint64 size);
    [[nodiscard]] QString LocalInstallerPath(const QString &url) const;

signals:
    void DownloadFail(int errorCode);
    void InstallerPath(const QString &path);
    void DownloadProgress(float speed, int percent);
    void FileDownloadFinished(int consumeTimes);

private slots:
    void UpdateDownloadInfo(float speed, qint64 doneBytes);
    void SubPartFinished();
    void DownloadFailSlot();

private:
    void InitConfig();
    void connectDownloader(DownloadHelper *downloader);

    QString apiBaseUrl;
    QString region;
    QNetworkAccessManager network;  // the release query's
    std::unique_ptr<QFile> packageFile;  // open from the start of the parts to the run's end
    int finishedParts = 0;
    qint64 totalSize = 0;
    qint64 receivedBytes = 0;
    QDateTime downloadStart;
    QElapsedTimer progressLogged;  // since the whole download's progress was last logged
    QString downloadUrl;
    QList<DownloadHelper *> downloaders;
    QString expectedMd5;
    // True from the start of the parts until the run's outcome has been signalled; late part
    // signals of an ended run are ignored so that every run signals exactly once.
    bool runActive = false;
    void endRun();
};
