#include "download/streamingdigest.h"

#include <QByteArray>
#include <QFile>

#include <array>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "core/md5.h"

struct StreamingDigest::State {
    QString path;
    QString copyPath;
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
    bool copyWhole = false;
};

StreamingDigest::~StreamingDigest()
{
    cancel();
}

void StreamingDigest::start(const QString &path, qint64 size, const QString &copyPath)
{
    cancel();
    mState = std::make_shared<State>();
    mState->path = path;
    mState->copyPath = copyPath;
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
        if (frontier <= mState->frontier)
            return;
        mState->frontier = qMin(frontier, mState->size);
        // The thread is woken for a good stretch at a time: a wake-up per received chunk would
        // cost the download more than the digest gains.
        if (mState->frontier - mState->woken < kWakeStep && mState->frontier < mState->size)
            return;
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
    return mState && mThread && mThread->isFinished() ? mState->result : QString();
}

QString StreamingDigest::copyPath() const
{
    return mState && mThread && mThread->isFinished() && mState->copyWhole ? mState->copyPath : QString();
}

QString StreamingDigest::error() const
{
    return mState && mThread && mThread->isFinished() ? mState->error : QString();
}

namespace {

// The digest's second stage: blocks the reader has filled are digested on a thread of their own,
// in the order they were read. After the last part has ended the whole rest of the file is read
// from the page cache, and a copy out of the cache costs about a seventh of the digest itself: with
// the two stages on two cores that copy no longer adds to the wait. Without a second thread the
// reader digests each block itself.
class HashingStage
{
public:
    HashingStage(md5::Hasher &hash, std::function<void(qint64)> digested)
        : mHash(hash)
        , mDigested(std::move(digested))
    {
        for (QByteArray &block : mBlocks)
            block = QByteArray(kBlockSize, Qt::Uninitialized);
        mThread.reset(QThread::create([this] { hashBlocks(); }));
        mThread->start();
        mInline = !mThread->isRunning() && !mThread->isFinished();
    }

    ~HashingStage() { stop(); }

    HashingStage(const HashingStage &) = delete;
    HashingStage &operator=(const HashingStage &) = delete;

    // A block to read into (kBlockSize bytes), once the hasher has let go of it.
    char *freeBlock()
    {
        std::unique_lock<std::mutex> lock(mMutex);
        mChanged.wait(lock, [this] { return mFilled < kBlocks || mStopped; });
        return mBlocks[mNextFill].data();
    }

    // The block from freeBlock() holds `length` bytes, the next ones of the file.
    void hand(qint64 length)
    {
        if (mInline) {
            mHash.addData(mBlocks[mNextFill].constData(), length);
            mDigested(length);
            return;
        }
        {
            const std::lock_guard<std::mutex> lock(mMutex);
            mLengths[mNextFill] = length;
            mNextFill = (mNextFill + 1) % kBlocks;
            ++mFilled;
        }
        mChanged.notify_all();
    }

    // Every block handed on is digested before this returns.
    void finish() { end(false); }
    // The blocks not yet digested are left.
    void stop() { end(true); }

    static constexpr int kBlockSize = 1024 * 1024;

private:
    void end(bool dropRest)
    {
        {
            const std::lock_guard<std::mutex> lock(mMutex);
            mClosed = true;
            mStopped = mStopped || dropRest;
        }
        mChanged.notify_all();
        if (mThread)
            mThread->wait();
        mThread.reset();
    }

    void hashBlocks()
    {
        int slot = 0;
        for (;;) {
            qint64 length = 0;
            {
                std::unique_lock<std::mutex> lock(mMutex);
                mChanged.wait(lock, [this] { return mFilled > 0 || mClosed || mStopped; });
                if (mStopped || mFilled == 0)
                    return;
                length = mLengths[slot];
            }
            mHash.addData(mBlocks[slot].constData(), length);
            mDigested(length);
            {
                const std::lock_guard<std::mutex> lock(mMutex);
                --mFilled;
            }
            mChanged.notify_all();
            slot = (slot + 1) % kBlocks;
        }
    }

    static constexpr int kBlocks = 3;

    md5::Hasher &mHash;
    const std::function<void(qint64)> mDigested;
    std::array<QByteArray, kBlocks> mBlocks;
    std::array<qint64, kBlocks> mLengths{};
    std::unique_ptr<QThread> mThread;
    bool mInline = false;

    std::mutex mMutex;
    std::condition_variable mChanged;
    int mFilled = 0;    // blocks read and not yet digested
    int mNextFill = 0;  // the block the reader fills next (the reader's alone)
    bool mClosed = false;
    bool mStopped = false;
};

}  // namespace

void StreamingDigest::digestAsFinal(State &state)
{
    // Reads through a descriptor of its own, so that the writers' file positions are never moved.
    QFile in(state.path);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        state.error = QStringLiteral("cannot read ") + state.path + QStringLiteral(": ") + in.errorString();
        return;
    }
    QFile copy(state.copyPath);
    const bool copying = !state.copyPath.isEmpty();
    if (copying && !copy.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
        state.error = QStringLiteral("cannot create ") + state.copyPath + QStringLiteral(": ") + copy.errorString();
        return;
    }
    auto failCopy = [&copy, copying] {
        if (copying) {
            copy.close();
            copy.remove();
        }
    };

    md5::Hasher hash;
    HashingStage hashing(hash, [&state](qint64 length) {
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
            if (state.cancelled) {
                lock.unlock();
                hashing.stop();
                failCopy();
                return;
            }
            if (position >= state.size && state.finishing)
                break;
            frontier = state.frontier;
        }
        // Read without the lock: the owner may move the frontier meanwhile.
        const qint64 wanted = qMin<qint64>(frontier - position, HashingStage::kBlockSize);
        char *block = hashing.freeBlock();
        if (!in.seek(position)) {
            state.error = QStringLiteral("cannot read ") + state.path + QStringLiteral(": ") + in.errorString();
            hashing.stop();
            failCopy();
            return;
        }
        const qint64 length = in.read(block, wanted);
        if (length <= 0) {
            state.error = QStringLiteral("cannot read ") + state.path + QStringLiteral(" at offset ")
                          + QString::number(position) + QStringLiteral(": ")
                          + (length == 0 ? QStringLiteral("the file is shorter than its size") : in.errorString());
            hashing.stop();
            failCopy();
            return;
        }
        if (copying) {
            qint64 written = 0;
            while (written < length) {
                const qint64 count = copy.write(block + written, length - written);
                if (count <= 0) {
                    state.error = QStringLiteral("cannot write ") + state.copyPath + QStringLiteral(": ")
                                  + copy.errorString();
                    hashing.stop();
                    failCopy();
                    return;
                }
                written += count;
            }
        }
        hashing.hand(length);
        position += length;
    }
    hashing.finish();
    if (copying) {
        copy.close();
        state.copyWhole = copy.error() == QFileDevice::NoError;
        if (!state.copyWhole) {
            state.error = QStringLiteral("cannot write ") + state.copyPath + QStringLiteral(": ") + copy.errorString();
            copy.remove();
            return;
        }
    }
    state.result = hash.result();
    if (state.result.isEmpty())
        state.error = QStringLiteral("the system's MD5 digest is not available");
}
