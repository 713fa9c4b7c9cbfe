#pragma once

#include <QByteArray>
#include <QNetworkRequest>

#include <chrono>

// The process-wide sender of measurement-protocol requests, on a thread of its own.
//
// The service orders a session's events by the moment it takes each request in; the bodies carry
// no time. Requests in flight together travel over connections of their own and race there (the
// continuation's opening event lost to its download click that way), so the requests leave one
// at a time, in the order they were handed over: the next one leaves when the one before it has
// been answered or has failed (the transfer is abandoned after 3 s without any byte moving).
//
// A service that takes requests in but never answers would otherwise cost every later event those
// 3 s, and the events of the run's end would still be waiting when the process ends. Once a
// request has been written out completely and then abandoned without an answer, the service counts
// as silent: until it answers again, a request counts as delivered 300 ms after it has been written
// out completely. Without answers nothing proves the order, so it rests on that spacing there.
//
// The sending never blocks the caller, and it goes on while the caller's thread is busy or waits
// at the process end.
namespace measurement_sender {

// Queues the request; it leaves after every request handed over before it.
void Post(const QNetworkRequest &request, const QByteArray &body);

// For the end of the process: waits until every request handed over has been delivered (by the
// rule above), at most `limit`. True when nothing was left waiting.
bool WaitUntilDelivered(std::chrono::milliseconds limit);

}  // namespace measurement_sender
