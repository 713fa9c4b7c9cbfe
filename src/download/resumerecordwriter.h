#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>
#include <string>

class QThread;

// Brings a partial download's record (resumerecord.h) up to date off the GUI thread: the partial
// file is synced through a descriptor of its own, then the record naming what the sync covered
// replaces the old one. One job at a time; the end of each job is reported by JobEnded, from the
// event loop.
class ResumeRecordWriter final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(ResumeRecordWriter)

public:
    explicit ResumeRecordWriter(QObject *parent = nullptr);
    ~ResumeRecordWriter() override;  // waits for a running job (at most one sync of the file)

    // Starts a job for the file open at `fileHandle` (the caller may close it right after) and the
    // record `text` at `recordPath`. False, with the reason, when a job runs or the file's
    // descriptor cannot be duplicated; nothing is started then.
    [[nodiscard]] bool start(int fileHandle, const QByteArray &text, const QString &recordPath, std::string *error);

    bool busy() const { return static_cast<bool>(mThread); }

    // Blocks until a running job has ended and returns its error (empty: written, or no job).
    // JobEnded is not emitted for a job ended this way.
    std::string join();

signals:
    // The job has ended; `error` is empty when the record was written.
    void JobEnded(const QString &error);

private:
    struct Job;
    void onThreadFinished(quint64 number);

    std::unique_ptr<QThread> mThread;
    std::shared_ptr<Job> mJob;
    quint64 mJobNumber = 0;
};
