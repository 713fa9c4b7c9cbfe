#pragma once

#include <QPointer>
#include <QThread>

#include <memory>
#include <utility>

// Runs work that blocks (reading a large file, removing a tree, a registration whose commits wait
// for the disk) on a thread of its own, and hands its result to `done` on the thread of `context`
// once the work has ended: nothing waits for it. The work gets copies of what it needs and never
// touches `context`. The thread is a child of `context`, whose destructor must wait for the work
// still running (waitForOffThreadWork), and `done` never runs once `context` is gone.
template <typename Work, typename Done>
QThread *startOffThread(QObject *context, Work work, Done done)
{
    using Result = decltype(work());
    auto result = std::make_shared<Result>();
    QThread *thread = QThread::create([result, work = std::move(work)]() mutable { *result = work(); });
    thread->setParent(context);
    const QPointer<QThread> watched(thread);
    QObject::connect(thread, &QThread::finished, context,
                     [watched, result, done = std::move(done)]() mutable {
                         if (!watched)
                             return;  // let go by waitForOffThreadWork after the work had ended
                         watched->wait();  // the finished signal comes just before the thread's end
                         watched->deleteLater();
                         done(std::move(*result));
                     },
                     Qt::QueuedConnection);
    thread->start();
    return thread;
}

// Waits for the off-thread work that `context` started and lets it go without its `done`.
inline void waitForOffThreadWork(QObject *context)
{
    for (QThread *thread : context->findChildren<QThread *>(QString(), Qt::FindDirectChildrenOnly)) {
        thread->disconnect(context);
        thread->wait();
        delete thread;
    }
}
