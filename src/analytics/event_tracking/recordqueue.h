#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace event_tracking {

// Serialised records waiting to be sent, oldest first, never more than the capacity.
class RecordQueue {
public:
    explicit RecordQueue(std::size_t capacity) : capacity(capacity) {}

    // Appends a record; when the queue then holds more than the capacity, the oldest goes.
    void Push(std::string record);
    // Moves the first min(count, size) records out of the queue.
    std::vector<std::string> TakeFront(std::size_t count);
    // Puts a batch that failed back at the front in its former order, as far as the capacity
    // leaves room: the newest records of the batch are kept, its oldest ones lost.
    void PutBack(const std::vector<std::string> &batch);

    bool Empty() const;
    std::size_t Size() const;
    std::vector<std::string> Snapshot() const;
    void SetVerbose(bool on) { verbose = on; }

private:
    const std::size_t capacity;
    mutable std::mutex lock;
    std::deque<std::string> records;
    bool verbose = false;
};

}  // namespace event_tracking
