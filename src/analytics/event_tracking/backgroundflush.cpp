#include "analytics/event_tracking/backgroundflush.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "analytics/event_tracking/client.h"

namespace event_tracking {

namespace {

// The sender thread and the records it is to send. A flush request takes the records queued at
// that moment (the same records a flush on the caller's thread would send); records tracked later
// wait for the next request. The thread lives as long as the process (the process ends through
// _Exit, never by returning from main while a send may still run), so it is detached.
struct Sender {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::string> pending;  // taken by flush requests, oldest first
    bool running = false;             // a batch is being sent
    bool started = false;
    Client *target = nullptr;

    void loop()
    {
        std::unique_lock<std::mutex> guard(lock);
        for (;;) {
            changed.wait(guard, [this] { return !pending.empty(); });
            const std::size_t count = std::min(pending.size(), kBatchSize);
            std::vector<std::string> batch(std::make_move_iterator(pending.begin()),
                                           std::make_move_iterator(pending.begin() + std::ptrdiff_t(count)));
            pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(count));
            running = true;
            Client *client = target;
            guard.unlock();
            const bool sent = client && client->SendBatch(batch);
            guard.lock();
            if (!sent && client) {
                // As a flush on the caller's thread stops at a failed batch: that batch and
                // everything taken after it go back to the front of the queue, in their order,
                // for the next flush.
                batch.insert(batch.end(), std::make_move_iterator(pending.begin()),
                             std::make_move_iterator(pending.end()));
                pending.clear();
                client->PutBack(batch);
            }
            running = false;
            changed.notify_all();
        }
    }
};

Sender &sender()
{
    static Sender *instance = new Sender;  // never destroyed: its thread may outlive main
    return *instance;
}

}  // namespace

void FlushInBackground()
{
    if (Client *client = Instance())
        FlushInBackground(*client);
}

void FlushInBackground(Client &client)
{
    Sender &s = sender();
    std::lock_guard<std::mutex> guard(s.lock);
    s.target = &client;
    std::vector<std::string> records = client.TakeQueued();
    s.pending.insert(s.pending.end(), std::make_move_iterator(records.begin()), std::make_move_iterator(records.end()));
    if (!s.started) {
        s.started = true;
        std::thread([&s] { s.loop(); }).detach();
    }
    s.changed.notify_all();
}

bool WaitForBackgroundFlushes(std::chrono::milliseconds limit)
{
    Sender &s = sender();
    std::unique_lock<std::mutex> guard(s.lock);
    return s.changed.wait_for(guard, limit, [&s] { return s.pending.empty() && !s.running; });
}

}  // namespace event_tracking
