#pragma once

#include <string>

namespace event_tracking {

// Posts one batch body to the server URL over a fresh connection handle and waits for the end:
// 3 seconds at most, redirects not followed, TLS certificate and host name verified, only http
// and https. True exactly when the request completed with status 200; otherwise a diagnostic
// goes to standard error. At most 64 KiB of the answer are read: a longer answer ends the
// transfer there, which counts as completed when its status was 200 (the service has accepted the
// batch by then) and as failed otherwise.
bool PostBatchBody(const std::string &serverUrl, const std::string &body);

}  // namespace event_tracking
