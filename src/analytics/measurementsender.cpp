#include "analytics/measurementsender.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QThread>
#include <QTimer>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include <glog/logging.h>

namespace measurement_sender {

namespace {

// A transfer is abandoned when no byte has moved for this long.
constexpr int kTransferTimeoutMs = 3000;
// The most of an answer that is read (and discarded) before its transfer is abandoned.
constexpr qint64 kMaxAnswerBytes = 64 * 1024;
// With a service that does not answer, the time a request is given to be taken in after it has
// been written out, before the next one leaves. Requests written out together would race on
// their connections as answered ones never do.
constexpr int kSilentServiceSpacingMs = 300;

struct Request {
    QNetworkRequest request;
    QByteArray body;
};

// What the caller's thread and the sender thread share.
struct Progress {
    std::mutex lock;
    std::condition_variable changed;
    int undelivered = 0;  // handed over and not yet delivered
};

// Lives on the sender thread; only that thread touches it after the start.
class Worker : public QObject
{
public:
    explicit Worker(Progress &progress) : progress(progress) {}

    void enqueue(Request request)
    {
        waiting.push_back(std::move(request));
        sendNext();
    }

private:
    void sendNext()
    {
        if (current || waiting.empty())
            return;
        if (!network) {
            network = new QNetworkAccessManager(this);
            network->setTransferTimeout(kTransferTimeoutMs);
        }
        Request next = std::move(waiting.front());
        waiting.pop_front();
        QNetworkReply *reply = network->post(next.request, next.body);
        const quint64 number = ++sent;
        current = number;

        // The answer means nothing to the installer, but Qt would keep all of it in memory until it
        // is read: a collector that answers without end would take the process's memory. It is
        // read and thrown away, at most kMaxAnswerBytes of it, and then the transfer is abandoned.
        reply->setReadBufferSize(kMaxAnswerBytes);
        connect(reply, &QNetworkReply::readyRead, reply, [reply, answerBytes = qint64(0)]() mutable {
            answerBytes += reply->skip(reply->bytesAvailable());
            if (answerBytes >= kMaxAnswerBytes && !reply->isFinished()) {
                LOG(INFO) << "ga answer larger than " << kMaxAnswerBytes << " bytes, not read further";
                reply->abort();
            }
        });

        const auto writtenOut = std::make_shared<bool>(false);
        connect(reply, &QNetworkReply::uploadProgress, this, [this, number, writtenOut](qint64 bytes, qint64 total) {
            if (total <= 0 || bytes < total || *writtenOut)
                return;
            *writtenOut = true;
            if (serviceSilent)
                QTimer::singleShot(kSilentServiceSpacingMs, this, [this, number] { deliver(number); });
        });
        connect(reply, &QNetworkReply::finished, this, [this, reply, number, writtenOut] {
            const bool answered = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
            if (answered) {
                serviceSilent = false;
            } else if (*writtenOut && !serviceSilent) {
                LOG(INFO) << "ga service took a request without answering; until it answers, requests are spaced instead";
                serviceSilent = true;
            }
            reply->deleteLater();
            deliver(number);
        });
    }

    // The request has reached the service as far as the client can tell: the next may go.
    void deliver(quint64 number)
    {
        if (number != current)
            return;  // delivered before (its answer after the spacing, or the other way round)
        current = 0;
        {
            std::lock_guard<std::mutex> guard(progress.lock);
            --progress.undelivered;
        }
        progress.changed.notify_all();
        sendNext();
    }

    Progress &progress;
    QNetworkAccessManager *network = nullptr;  // one for every request of the run
    std::deque<Request> waiting;
    quint64 sent = 0;     // requests posted so far; each is known by its number
    quint64 current = 0;  // the number of the request the next one waits for, 0 for none
    bool serviceSilent = false;
};

struct Sender {
    Progress progress;
    QThread *thread = nullptr;
    Worker *worker = nullptr;
};

Sender &sender()
{
    static Sender *instance = new Sender;  // never destroyed: the process ends through _Exit
    return *instance;
}

// When the application object goes (a test's return from main; the installer itself ends through
// _Exit first), the network manager goes on its own thread, and the thread ends, before the
// static objects that Qt's network code uses are destroyed.
void stopSender()
{
    Sender &s = sender();
    if (!s.thread)
        return;
    s.thread->quit();
    if (s.thread->wait(5000))
        delete s.thread;
    s.thread = nullptr;
    s.worker = nullptr;
}

Worker *startedWorker()
{
    Sender &s = sender();
    if (!s.thread) {
        s.thread = new QThread;
        s.thread->setObjectName(QStringLiteral("measurement sender"));
        s.worker = new Worker(s.progress);
        s.worker->moveToThread(s.thread);
        QObject::connect(s.thread, &QThread::finished, s.worker, &QObject::deleteLater);
        s.thread->start();
        qAddPostRoutine(stopSender);
    }
    return s.worker;
}

}  // namespace

void Post(const QNetworkRequest &request, const QByteArray &body)
{
    Worker *worker = startedWorker();
    Sender &s = sender();
    {
        std::lock_guard<std::mutex> guard(s.progress.lock);
        ++s.progress.undelivered;
    }
    QMetaObject::invokeMethod(worker, [worker, queued = Request{request, body}]() mutable {
        worker->enqueue(std::move(queued));
    }, Qt::QueuedConnection);
}

bool WaitUntilDelivered(std::chrono::milliseconds limit)
{
    Sender &s = sender();
    std::unique_lock<std::mutex> guard(s.progress.lock);
    return s.progress.changed.wait_for(guard, limit, [&s] { return s.progress.undelivered == 0; });
}

}  // namespace measurement_sender
