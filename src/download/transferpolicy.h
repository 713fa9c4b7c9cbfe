#pragma once

#include <QSslConfiguration>

// Network settings shared by every request of the download subsystem: transfer timeouts, the
// TLS configuration and the proxy choice.
namespace download {

// Qt transfer timeouts: the release service gets 3000 ms, a package part 60000 ms without a
// moving byte before its transfer is aborted.
int releaseQueryTimeoutMs();
int partTimeoutMs();

// Test-only: shortens the timeouts so that stall cases finish quickly. 0 restores a default.
void setTransferTimeoutsForTesting(int releaseQueryMs, int partMs);

// TLS 1.2 or later with certificate and host-name verification, starting from the process-wide
// default configuration (its trusted certificate authorities included).
QSslConfiguration secureTlsConfiguration();

// Installs, once per process, a proxy factory that follows the system's proxy configuration
// (http_proxy / https_proxy / no_proxy on Linux, the system settings on Windows) and keeps
// loopback hosts direct.
void useSystemProxies();

// True for "localhost", names under ".localhost" and loopback addresses (127.0.0.0/8, ::1).
bool isLoopbackHost(const QString &host);

}  // namespace download
