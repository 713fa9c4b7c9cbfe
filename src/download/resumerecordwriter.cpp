#include "download/resumerecordwriter.h"

#include <QThread>

#include "download/resumerecord.h"
#include "platform/exclusivefile.h"
#include "platform/platform.h"

// One update of the record, run on a thread of its own: the partial file is synced through a
// descriptor of its own, then the record naming what the sync covered takes the record's name.
struct ResumeRecordWriter::Job {
    int descriptor = -1;
    QByteArray text;
    QString path;
    std::string error;  // empty when the record was written
};

ResumeRecordWriter::ResumeRecordWriter(QObject *parent)
    : QObject(parent)
{
}

ResumeRecordWriter::~ResumeRecordWriter()
{
    join();
}

bool ResumeRecordWriter::start(int fileHandle, const QByteArray &text, const QString &recordPath, std::string *error)
{
    if (mThread) {
        *error = "a record job is still running";
        return false;
    }
    auto job = std::make_shared<Job>();
    job->text = text;
    job->path = recordPath;
    // Everything counted in `text` has been written through `fileHandle`, so the sync covers it.
    job->descriptor = platform::duplicateFile(fileHandle, error);
    if (job->descriptor < 0)
        return false;
    mJob = job;
    mThread.reset(QThread::create([job] {
        std::string reason;
        if (!platform::syncFile(job->descriptor, &reason))
            job->error = "cannot flush the partial file: " + reason;
        else if (!resumerecord::write(job->path, job->text, &reason))
            job->error = "cannot write the record: " + reason;
        platform::closeFile(job->descriptor);
    }));
    const quint64 number = ++mJobNumber;
    // Queued: the end is reported from the event loop, and a job joined in the meantime (its
    // number no longer the current one) reports nothing.
    connect(mThread.get(), &QThread::finished, this, [this, number] { onThreadFinished(number); },
            Qt::QueuedConnection);
    mThread->start();
    return true;
}

std::string ResumeRecordWriter::join()
{
    if (!mThread)
        return {};
    mThread->wait();
    const std::string error = mJob->error;
    mThread.reset();
    mJob.reset();
    return error;
}

void ResumeRecordWriter::onThreadFinished(quint64 number)
{
    if (number != mJobNumber || !mThread)
        return;  // joined already
    const std::string error = join();
    emit JobEnded(QString::fromStdString(error));
}
