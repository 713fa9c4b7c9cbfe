#pragma once

#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <memory>

// Serves the calling (GUI) thread's events in a nested loop until `thread` has finished, then
// joins it: the window paints and answers clicks meanwhile. The thread may be running already or
// be started by the caller right before; it may also be destroyed by a handler that runs in the
// loop. A poll covers the moment between the thread's finished signal and its finished state.
inline void serveEventsUntilFinished(QThread &thread)
{
    const QPointer<QThread> watched(&thread);
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&loop, &watched] {
        if (!watched || watched->isFinished())
            loop.quit();
    });
    // Queued to this thread: it quits the loop once the loop runs, however fast the work was.
    QObject::connect(&thread, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    poll.start();
    loop.exec();
    if (watched)
        watched->wait();
}

// Runs work that blocks (reading a large file, hashing it) on a thread of its own and returns its
// result while the calling GUI thread keeps serving its events. The work must not touch objects
// the GUI thread uses; it gets copies of what it needs.
template <typename Work>
auto waitOffGuiThread(Work work) -> decltype(work())
{
    decltype(work()) result{};
    std::unique_ptr<QThread> thread(QThread::create([&result, &work] { result = work(); }));
    thread->start();
    serveEventsUntilFinished(*thread);
    return result;
}
