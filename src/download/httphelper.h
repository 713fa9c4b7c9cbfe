#pragma once

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include "download/releaseinfo.h"

class QFile;
class DownloadHelper;

// MD5 of a file as 32 lower-case hexadecimal characters; empty when it cannot be read.
QString FileMd5(const QString &filePath);

// The download coordinator: asks the release service for the newest package, fetches it in six
// byte ranges into the Downloads folder and verifies it. It also carries the client identity and
// the measurement-protocol client, which share its region settings.
class HttpHelper : public QObject
{
    Q_OBJECT

public:
    explicit HttpHelper(QObject *parent = nullptr);
    ~HttpHelper() override;

    void SetLanguage(const QString &language);
    QString Language() const { return language; }
    QString ApiBaseUrl() const { return apiBaseUrl; }
    QString Region() const { return region; }

    // Blocks in nested event loops until FileDownloadFinished or DownloadFail has been emitted.
    void DownloadLatestInstaller();
    void StartPartDownloads(const QString &url, const QString &localPath, const QString &md5,
                            qint64 size);
    QString LocalInstallerPath(const QString &url) const;

    // Client identity.
    static QString GetCid();
    static bool isFirstInstall();

    // Measurement-protocol events.
    void SendGaEvent(const QString &eventName, const QMap<QString, QString> &strings,
                     const QMap<QString, int> &integers);
    void PostGaEvent(const QString &url, const QByteArray &body);
    QString SessionId() const { return sessionId; }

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
    // The analytics half of InitConfig: settings chosen by the region word and the session id.
    void InitAnalyticsConfig();
    void connectDownloader(DownloadHelper *downloader);

    QString apiBaseUrl;
    QString measurementId;
    QString apiSecret;
    QString region;
    QString language;
    QString sessionId;
    QFile *packageFile = nullptr;
    int finishedParts = 0;
    qint64 totalSize = 0;
    qint64 receivedBytes = 0;
    QDateTime downloadStart;
    QString downloadUrl;
    QList<DownloadHelper *> downloaders;
    QString expectedMd5;
    // True from the start of the parts until the run's outcome has been signalled; late part
    // signals of an ended run are ignored so that every run signals exactly once.
    bool runActive = false;
    void endRun();
};
