#pragma once

#include <chrono>

// Flushes of the process-wide event-tracking client on a thread of its own. A flush is a network
// call that can take its whole limit (3 s a batch) when the service does not answer; made on the
// GUI thread, it froze the window that long. Records are still queued where they are tracked, in
// their order; the sender thread sends the queue as it stands, batch after batch, with the same
// limit and the same put-back of a failed batch as a flush on the caller's thread.
namespace event_tracking {

// Asks the sender thread for a flush of the process-wide client (started on first use) and
// returns at once. Requests made while a flush runs lead to one more flush after it, which sends
// what was tracked meanwhile.
void FlushInBackground();
// The same for a client of its own (tests); it must outlive the flush.
class Client;
void FlushInBackground(Client &client);

// Waits until no flush is running or asked for, at most `limit`. True when everything asked for
// has been attempted. For the end of the process: what is being sent gets its chance to arrive.
bool WaitForBackgroundFlushes(std::chrono::milliseconds limit);

}  // namespace event_tracking
