#pragma once

#include <QEventLoop>
#include <QThread>

#include <memory>
#include <utility>

// Runs work that blocks (reading a large file, hashing it) on a thread of its own and returns its
// result, while the calling GUI thread keeps serving its events in a nested loop: the window
// paints and answers clicks in the meantime, as it does while the package downloads. The work
// must not touch objects the GUI thread uses; it gets copies of what it needs.
template <typename Work>
auto waitOffGuiThread(Work work) -> decltype(work())
{
    decltype(work()) result{};
    std::unique_ptr<QThread> thread(QThread::create([&result, &work] { result = work(); }));
    QEventLoop loop;
    // Queued to this thread: it quits the loop once the loop runs, however fast the work was.
    QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    thread->start();
    loop.exec();
    thread->wait();
    return result;
}
