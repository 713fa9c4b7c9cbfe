#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QString>
#include <QUrl>

#include <string>

class QFile;

// Downloads one byte range of the package with one HTTP GET and writes every received chunk
// straight into the shared package file at the chunk's own offset. It knows nothing of the other
// parts: the coordinator computes the ranges, adds up the bytes and decides about failures.
class DownloadHelper : public QObject
{
    Q_OBJECT

public:
    DownloadHelper(int partIndex, QObject *parent);
    ~DownloadHelper() override;

    // Requests bytes startOffset..endOffset (inclusive) of url and writes them into file, which
    // the coordinator keeps open. A range with endOffset <= 0, startOffset < 0 or end before
    // start is refused at once with ErrorOccured. packageSize > 0 is the package's size: nothing
    // is written at or beyond it, whatever the server claims (the last part's range ends one past
    // the package's last byte).
    //
    // alreadyDone > 0 resumes the part: its first alreadyDone bytes are on disk from an earlier
    // attempt, and only the rest is requested (from startOffset + alreadyDone). A server that
    // answers such a request with the whole part from its first byte on (a 200 with the whole
    // package, or a 206 from there to the part's end) gets the part written again from
    // startOffset from that answer. One that refuses it (416), or answers with a 206 from any
    // other byte than the one asked for (or without a usable Content-Range), is asked for the
    // whole part instead, and nothing of its answer is written. Either way the part reports
    // ResumeRefused, and its bytes count from startOffset.
    void StartDownload(QFile *file, const QUrl &url, const QString &localPath, qint64 startOffset,
                       qint64 endOffset, qint64 alreadyDone = 0, qint64 packageSize = 0);

    // Stops the part without any further signal and lets go of the file (used by the coordinator
    // when the run has failed).
    void Abort();

    int PartIndex() const { return partIndex; }
    // Bytes written by this attempt (resumed bytes not included).
    qint64 Received() const { return received; }
    // Bytes from startOffset on that have been written without a gap, resumed ones included:
    // what the coordinator may record once the file has been flushed.
    qint64 Done() const { return writtenEnd - startOffset; }

signals:
    void ErrorOccured();
    void DownloadFinished();
    void DownloadInfo(float speed, qint64 bytes);
    // A resumed part is written again from its start (the server sent the whole package): the
    // resumedBytes counted as done at the start are to be received once more.
    void ResumeRefused(qint64 resumedBytes);

private:
    void onReadyRead();
    void consumeChunk();
    void onErrorOccurred(QNetworkReply::NetworkError code);
    void onFinished();
    // The answer's headers: a part whose status is an error (400 and above) ends at once, except
    // a resumed part refused with 416, which asks for its whole range instead, as it does for a
    // partial answer to its resumed range that is not the one asked for.
    void onHeaders();
    // Why a 206 to the resumed range cannot be written (for the log): it starts at another byte
    // than keepFrom and does not hold the whole part from its first byte. Empty when it can.
    std::string oddResumedAnswer() const;
    // The running reply goes unread and the whole part is requested instead.
    void fetchWholePartInstead(const std::string &why);
    // Sends the GET for keepFrom..endOffset and connects its reply.
    void sendRequest();
    // The resumed range was refused: the running reply goes and the whole part is requested.
    void requestWholePart();
    // The part is written again from startOffset (the resumed bytes are received once more).
    void forgetResumedBytes(const std::string &why);
    // Writes a kept piece of the body at its offset in the package file; false when the file
    // refused it.
    [[nodiscard]] bool writeAt(qint64 offset, const char *data, qint64 length);
    // The package file refused a chunk: the part ends with ErrorOccured, naming the file, the
    // offset and the system's reason in the log.
    void failWrite(qint64 offset);
    // Ends the part with ErrorOccured: its reply aborted without further signals, the file let go.
    void failPart();
    // Where the reply's body starts in the package, from its status: 0 for 200 (the server sent
    // the whole package), the Content-Range start for 206, kDiscardBody for anything else.
    qint64 bodyOffsetInPackage() const;

    QNetworkAccessManager manager;
    QNetworkReply *reply = nullptr;
    QFile *packageFile = nullptr;
    QString localPath;
    int partIndex = 0;
    qint64 received = 0;
    qint64 startOffset = 0;
    qint64 endOffset = 0;
    qint64 lastByte = 0;  // the last byte the part may write: endOffset, or the package's last byte
    QUrl url;
    QDateTime startTime;
    QElapsedTimer progressLogged;  // since the part's progress was last logged

    static constexpr qint64 kUndecided = -2;
    static constexpr qint64 kDiscardBody = -1;
    static constexpr qint64 kMaxChunk = 4 * 1024 * 1024;
    static constexpr qint64 kReadBufferSize = 512 * 1024;
    qint64 keepFrom = 0;    // first package byte this attempt writes (startOffset, or where it resumes)
    qint64 writtenEnd = 0;  // one past the last byte written without a gap from startOffset
    qint64 bodyOffset = kUndecided;  // package offset of the reply's first body byte
    qint64 bodyRead = 0;             // body bytes read from the reply so far
    bool ownAbort = false;           // the part aborted its own reply: not an error
    QByteArray chunk;                // reused buffer: one chunk at a time, never more
};
