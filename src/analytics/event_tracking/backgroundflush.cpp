#include "analytics/event_tracking/backgroundflush.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "analytics/event_tracking/client.h"

namespace event_tracking {

namespace {

// The sender thread and its requests. The thread lives as long as the process (the process ends
// through _Exit, never by returning from main while a send may still run), so it is detached.
struct Sender {
    std::mutex lock;
    std::condition_variable changed;
    bool asked = false;    // a flush is wanted
    bool running = false;  // a flush is under way
    bool started = false;
    Client *target = nullptr;

    void loop()
    {
        std::unique_lock<std::mutex> guard(lock);
        for (;;) {
            changed.wait(guard, [this] { return asked; });
            asked = false;
            running = true;
            Client *client = target;
            guard.unlock();
            if (client)
                client->Flush();
            guard.lock();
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
    s.asked = true;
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
    return s.changed.wait_for(guard, limit, [&s] { return !s.asked && !s.running; });
}

}  // namespace event_tracking
