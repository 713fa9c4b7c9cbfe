#pragma once

#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include "download/releasequery.h"

class QNetworkReply;

// Asks the release service for the newest package: one POST per Query, and exactly one Answered
// for it, always from the event loop (never inside Query). No answer within the query's deadline,
// no network, or an answer that is not complete reads as an empty answer (code 0, no release).
class ReleaseClient : public QObject
{
    Q_OBJECT

public:
    explicit ReleaseClient(const QString &baseUrl, QObject *parent = nullptr);
    ~ReleaseClient() override;

    const QString &BaseUrl() const { return baseUrl; }

    // Starts a query; a query still running is abandoned first (its answer never arrives).
    void Query();

signals:
    void Answered(const releasequery::Answer &answer);

private:
    void onFinished();

    QString baseUrl;
    QNetworkAccessManager network;
    QPointer<QNetworkReply> reply;
    QTimer deadline;  // the whole answer's time from the request
};
