#pragma once

#include <chrono>

// Flushes of the process-wide event-tracking client on a thread of its own. A flush is a network
// call that can take its whole limit (3 s a batch) when the service does not answer; made on the
// GUI thread, it froze the window that long. Records are still queued where they are tracked, in
// their order; a request takes the records queued at that moment, and the sender thread sends them
// batch after batch, with the same limit and the same put-back of a failed batch as a flush on the
// caller's thread. Records tracked after a request wait for the next one, as they would after a
// flush on the caller's thread.
namespace event_tracking {

// Asks the sender thread for a flush of the process-wide client (started on first use) and
// returns at once. Requests made while a flush runs are sent after it, in their order; when a
// batch fails, it and everything requested after it go back to the queue for the next request.
void FlushInBackground();
// The same for a client of its own (tests); it must outlive the flush, and one client's flushes
// end before another client's are asked for.
class Client;
void FlushInBackground(Client &client);

// Waits until no flush is running or asked for, at most `limit`. True when everything asked for
// has been attempted. For the end of the process: what is being sent gets its chance to arrive.
bool WaitForBackgroundFlushes(std::chrono::milliseconds limit);

}  // namespace event_tracking
