/*
 * A ring of three blocks carries data from the reader to the digesting thread. The reader takes a
 * block with freeBlock(), fills it and passes it on with hand(), while digestBlocks() walks the
 * ring in the same order. mFilled, guarded by mMutex, tells each side whether it must wait.
 * finish() and stop() both end the thread through end().
 */
#include "core/hashingstage.h"

namespace md5 {

HashingStage::HashingStage(std::function<void(qint64)> digested)
    : mDigested(std::move(digested))
{
    for (QByteArray &block : mBlocks)
        block = QByteArray(kBlockSize, Qt::Uninitialized);
    mThread.reset(QThread::create([this] { digestBlocks(); }));
    mThread->start();
    // A thread the system refused to start is neither running nor finished.
    mInline = !mThread->isRunning() && !mThread->isFinished();
}

HashingStage::~HashingStage()
{
    stop();
}

char *HashingStage::freeBlock()
{
    std::unique_lock<std::mutex> lock(mMutex);
    // After stop() no thread drains the ring, so mStopped must end the wait too.
    mChanged.wait(lock, [this] { return mFilled < kBlocks || mStopped; });
    return mBlocks[mNextFill].data();
}

void HashingStage::hand(qint64 length)
{
    // Inline, mNextFill and mFilled stay at 0, so the first block is reused and freeBlock() never
    // waits.
    if (mInline) {
        mHash.addData(mBlocks[mNextFill].constData(), length);
        if (mDigested)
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

QString HashingStage::finish()
{
    end(false);
    return mHash.result();
}

void HashingStage::stop()
{
    end(true);
}

void HashingStage::end(bool dropRest)
{
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        mClosed = true;
        mStopped = mStopped || dropRest;
    }
    mChanged.notify_all();
    // After this wait no other thread touches mHash, so finish() reads it without the lock.
    if (mThread)
        mThread->wait();
    mThread.reset();
}

void HashingStage::digestBlocks()
{
    int slot = 0;
    for (;;) {
        qint64 length = 0;
        {
            std::unique_lock<std::mutex> lock(mMutex);
            mChanged.wait(lock, [this] { return mFilled > 0 || mClosed || mStopped; });
            // mClosed alone does not end the loop: two blocks still filled are digested first,
            // whereas mStopped leaves them.
            if (mStopped || mFilled == 0)
                return;
            length = mLengths[slot];
        }
        // Without the lock: the reader fills only blocks that are not counted in mFilled.
        mHash.addData(mBlocks[slot].constData(), length);
        if (mDigested)
            mDigested(length);
        {
            const std::lock_guard<std::mutex> lock(mMutex);
            // Counted down only after the digest, since the reader may overwrite the block from
            // here on.
            --mFilled;
        }
        mChanged.notify_all();
        slot = (slot + 1) % kBlocks;
    }
}

}  // namespace md5
