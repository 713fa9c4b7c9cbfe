/*
 * Keeps a bounded first-in, first-out store behind one mutex that each method here holds for its
 * whole body. TakeFront releases it on return, so records can be pushed before PutBack brings a
 * batch back. Push makes space by dropping from the front, PutBack by trimming the batch.
 */
#include "analytics/event_tracking/recordqueue.h"

#include <algorithm>
#include <iostream>

namespace event_tracking {

void RecordQueue::Push(std::string record)
{
    std::lock_guard<std::mutex> guard(lock);
    if (verbose)
        std::cout << "add record:" << record << std::endl;
    records.push_back(std::move(record));
    while (records.size() > capacity) {
        if (verbose)
            std::cout << "record is full, delete record" << std::endl;
        records.pop_front();
    }
}

std::vector<std::string> RecordQueue::TakeFront(std::size_t count)
{
    std::lock_guard<std::mutex> guard(lock);
    const std::size_t taken = std::min(count, records.size());
    std::vector<std::string> batch(std::make_move_iterator(records.begin()),
                                   std::make_move_iterator(records.begin() + static_cast<std::ptrdiff_t>(taken)));
    // Moving left emptied strings in the deque; they must go before the lock is released.
    records.erase(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(taken));
    return batch;
}

void RecordQueue::PutBack(const std::vector<std::string> &batch)
{
    std::lock_guard<std::mutex> guard(lock);
    // With capacity 5, 4 records queued and a batch of 3, room is 1 and the batch's last record
    // alone returns.
    const std::size_t room = capacity > records.size() ? capacity - records.size() : 0;
    const std::size_t kept = std::min(room, batch.size());
    records.insert(records.begin(), batch.end() - static_cast<std::ptrdiff_t>(kept), batch.end());
}

bool RecordQueue::Empty() const
{
    std::lock_guard<std::mutex> guard(lock);
    return records.empty();
}

std::size_t RecordQueue::Size() const
{
    std::lock_guard<std::mutex> guard(lock);
    return records.size();
}

std::vector<std::string> RecordQueue::Snapshot() const
{
    std::lock_guard<std::mutex> guard(lock);
    return {records.begin(), records.end()};
}

}  // namespace event_tracking
