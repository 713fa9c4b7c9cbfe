// Placeholder until the download coordinator lands.
#include "download/httphelper.h"

HttpHelper::HttpHelper(QObject *parent) : QObject(parent) { InitConfig(); }
HttpHelper::~HttpHelper() = default;
void HttpHelper::SetLanguage(const QString &l) { language = l; }
void HttpHelper::DownloadLatestInstaller() {}
void HttpHelper::StartPartDownloads(const QString &, const QString &, const QString &, qint64) {}
QString HttpHelper::LocalInstallerPath(const QString &) const { return {}; }
void HttpHelper::UpdateDownloadInfo(float, qint64) {}
void HttpHelper::SubPartFinished() {}
void HttpHelper::DownloadFailSlot() {}
void HttpHelper::InitConfig() { InitAnalyticsConfig(); }
void HttpHelper::connectDownloader(DownloadHelper *) {}
QString FileMd5(const QString &) { return {}; }
