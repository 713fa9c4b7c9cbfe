#include "download/streamingdigest.h"

#include <QFile>

#include <condition_variable>
#include <mutex>

#include "core/hashingstage.h"

struct StreamingDigest::State {
    QString path;
    qint64 size = 0;

    mutable std::mutex mutex;
    std::condition_variable changed;
    qint64 frontier = 0;   // bytes before it are final
    qint64 woken = 0;      // the frontier when the thread was last woken
    bool finishing = false;
    bool cancelled = false;
    qint64 position = 0;   // bytes digested (the reader may be up to a few blocks ahead)

    // Written by the thread, read once it has finished.
    QString result;
    QString error;
};

StreamingDigest::~StreamingDigest()
{
    cancel();
}

void StreamingDigest::start(const QString &path, qint64 size)
{
    cancel();
    mState = std::make_shared<State>();
    mState->path = path;
    mState->size = size;
    const std::shared_ptr<State> state = mState;
    mThread.reset(QThread::create([state] { digestAsFinal(*state); }));
    mThread->start();
}

void StreamingDigest::advance(qint64 frontier)
{
    if (!mState)
        return;
    {
        const std::lock_guard<std::mutex> lock(mState->mutex);
        // The frontier only moves forward; a repeated or smaller value is ignored.
        if (frontier <= mState->frontier)
            return;
        mState->frontier = qMin(frontier, mState->size);
        // The thread is woken for a good stretch at a time: a wake-up per received chunk would
        // cost the download more than the digest gains.
        if (mState->frontier - mState->woken < kWakeStep && mState->frontier < mState->size)
            return;
        // With a step of 8 MiB, a frontier of 5 MiB returns above without a wake-up, 9 MiB wakes
        // the thread, and the next wake-up comes at 17 MiB or at the end of the file.
        mState->woken = mState->frontier;
    }
    mState->changed.notify_one();
}

void StreamingDigest::finish()
{
    if (!mState)
        return;
    {
        const std::lock_guard<std::mutex> lock(mState->mutex);
        mState->frontier = mState->size;
        mState->finishing = true;
    }
    mState->changed.notify_one();
}

void StreamingDigest::cancel()
{
    if (!mState)
        return;
    {
        const std::lock_guard<std::mutex> lock(mState->mutex);
        mState->cancelled = true;
    }
    // The thread looks at the flag between blocks; one that is waiting needs the notification to
    // see it.
    mState->changed.notify_one();
    if (mThread)
        mThread->wait();  // at most the block being read
    mThread.reset();
    mState.reset();
}

qint64 StreamingDigest::digested() const
{
    if (!mState)
        return 0;
    const std::lock_guard<std::mutex> lock(mState->mutex);
    return mState->position;
}

QString StreamingDigest::result() const
{
    // Empty until the thread has finished, since the thread writes this field without the lock.
    return mState && mThread && mThread->isFinished() ? mState->result : QString();
}

QString StreamingDigest::error() const
{
    return mState && mThread && mThread->isFinished() ? mState->error : QString();
}

void StreamingDigest::digestAsFinal(State &state)
{
    // Reads through a descriptor of its own, so that the writers' file positions are never moved.
    QFile in(state.path);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        state.error = QStringLiteral("cannot read ") + state.path + QStringLiteral(": ") + in.errorString();
        return;
    }
    // Blocks are read here and digested on the stage's thread, so that the read of the rest after
    // the last part overlaps its digest.
    md5::HashingStage hashing([&state](qint64 length) {
        const std::lock_guard<std::mutex> lock(state.mutex);
        state.position += length;
    });
    qint64 position = 0;  // bytes read
    qint64 frontier = 0;  // as far as the thread was woken for; it reads that far before it waits
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(state.mutex);
            if (position >= frontier) {
                state.changed.wait(lock, [&state, position] {
                    return state.cancelled || state.frontier - position >= kWakeStep
                           || (state.finishing && (state.frontier > position || position >= state.size))
                           || (state.frontier >= state.size && state.frontier > position);
                });
            }
            // The lock goes first, then the stage, which drops what it has not digested.
            if (state.cancelled)
                return;
            if (position >= state.size && state.finishing)
                break;
            frontier = state.frontier;
        }
        // Read without the lock: the owner may move the frontier meanwhile.
        const qint64 wanted = qMin<qint64>(frontier - position, md5::HashingStage::kBlockSize);
        char *block = hashing.freeBlock();
        if (!in.seek(position)) {
            state.error = QStringLiteral("cannot read ") + state.path + QStringLiteral(": ") + in.errorString();
            return;
        }
        const qint64 length = in.read(block, wanted);
        if (length <= 0) {
            state.error = QStringLiteral("cannot read ") + state.path + QStringLiteral(" at offset ")
                          + QString::number(position) + QStringLiteral(": ")
                          + (length == 0 ? QStringLiteral("the file is shorter than its size") : in.errorString());
            return;
        }
        hashing.hand(length);
        position += length;
    }
    state.result = hashing.finish();
    if (state.result.isEmpty())
        state.error = QStringLiteral("the system's MD5 digest is not available");
}
