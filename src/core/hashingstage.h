#pragma once

#include <QByteArray>
#include <QString>
#include <QThread>

#include <array>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "core/md5.h"

namespace md5 {

// The second stage of an MD5 taken over a file: the reader fills blocks and hands them on, and a
// thread of this stage digests them in the order they were handed on. Read from the page cache, a
// block's copy costs about a seventh of its digest: with the two stages on two cores the reads no
// longer add to the time a digest takes. Without a second thread the digest is taken in hand().
//
// One reader only; freeBlock(), hand(), finish() and stop() are called from its thread.
class HashingStage
{
public:
    // digested, when given, is called (on the stage's thread) with each block's length once the
    // block is digested.
    explicit HashingStage(std::function<void(qint64)> digested = {});
    ~HashingStage();  // stops, as stop()
    HashingStage(const HashingStage &) = delete;
    HashingStage &operator=(const HashingStage &) = delete;

    // A block to read into, kBlockSize bytes, once the stage has let go of it.
    char *freeBlock();
    // The block from the last freeBlock() holds `length` bytes, the next ones of the data.
    void hand(qint64 length);
    // Digests every block handed on, then gives the digest in the compared form (empty when the
    // system's digest is not available).
    [[nodiscard]] QString finish();
    // Leaves the blocks not yet digested; nothing more is digested.
    void stop();

    static constexpr int kBlockSize = 1024 * 1024;

private:
    void end(bool dropRest);
    void digestBlocks();

    static constexpr int kBlocks = 3;

    Hasher mHash;
    const std::function<void(qint64)> mDigested;
    std::array<QByteArray, kBlocks> mBlocks;
    std::array<qint64, kBlocks> mLengths{};
    std::unique_ptr<QThread> mThread;
    bool mInline = false;

    std::mutex mMutex;
    std::condition_variable mChanged;
    int mFilled = 0;    // blocks handed on and not yet digested
    int mNextFill = 0;  // the block the reader fills next (the reader's alone)
    bool mClosed = false;
    bool mStopped = false;
};

}  // namespace md5
