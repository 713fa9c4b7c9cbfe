#pragma once

#include <QString>
#include <QThread>

#include <memory>

// The MD5 of a file that is still being written, taken front to back as far as its bytes are
// final: one thread reads them, a second digests what the first has read. The download's first
// part arrives in order from byte 0, so its sixth of the digest is done by the time the last part
// ends, and the rest is read from the page cache while the blocks read before are digested.
//
// The owner says how far the file is final (advance); bytes before that point must never be
// written again.
class StreamingDigest
{
public:
    StreamingDigest() = default;
    ~StreamingDigest();  // stops and joins the thread
    StreamingDigest(const StreamingDigest &) = delete;
    StreamingDigest &operator=(const StreamingDigest &) = delete;

    // Starts digesting `path` (size bytes).
    void start(const QString &path, qint64 size);
    // Bytes [0, frontier) of the file are final.
    void advance(qint64 frontier);
    // Everything is final: the thread reads to the end and then ends. Wait for thread() to finish
    // before reading the result.
    void finish();
    // Forgets the digest. A thread still at work stops at once.
    void cancel();

    QThread *thread() const { return mThread.get(); }
    // Bytes digested so far (for the log; only a snapshot while the thread runs).
    qint64 digested() const;
    // After the thread has finished: the digest as 32 lower-case hexadecimal characters, empty
    // when the file could not be read whole.
    QString result() const;
    // The reason the digest failed, for the log.
    QString error() const;

private:
    struct State;
    // The thread's work: reads and digests final bytes as they become final, in blocks.
    static void digestAsFinal(State &state);

    // How far the final bytes must be ahead of the digest before its thread reads on.
    static constexpr qint64 kWakeStep = 8 * 1024 * 1024;

    std::shared_ptr<State> mState;
    std::unique_ptr<QThread> mThread;
};
