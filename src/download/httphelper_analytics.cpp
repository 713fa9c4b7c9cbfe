// Placeholder until the analytics side of the coordinator lands.
#include "download/httphelper.h"

void HttpHelper::InitAnalyticsConfig() {}
QString HttpHelper::GetCid() { return {}; }
bool HttpHelper::isFirstInstall() { return false; }
void HttpHelper::SendGaEvent(const QString &, const QMap<QString, QString> &, const QMap<QString, int> &) {}
void HttpHelper::PostGaEvent(const QString &, const QByteArray &) {}
