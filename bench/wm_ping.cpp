// Measures from outside a program how long its GUI thread leaves the window system waiting, as a
// window manager sees it: every INTERVAL ms it sends the window a _NET_WM_PING client message and
// notes when the program's answer (the same message, sent back to the root window) arrives. A
// program answers from its event loop, so a round trip is as long as the GUI thread was busy
// elsewhere when the ping came, plus the X server's own few microseconds.
//
//   wm_ping WINDOW_ID [INTERVAL_MS]
//
// Runs until the window is destroyed or the program gets SIGTERM/SIGINT; prints one line per ping
// on stdout: "<send time, seconds since the epoch> <round trip in ms>". A window manager pings only
// windows on the screen, so no ping goes out while the window is unmapped (hidden, minimised). A
// ping still unanswered when the window leaves the screen, or at the end, is printed with the time
// it waited until then and the mark "unanswered": for that long the user saw a window that did
// not answer.
#include <poll.h>
#include <signal.h>
#include <time.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

namespace {

volatile sig_atomic_t gStop = 0;

void onSignal(int)
{
    gStop = 1;
}

double monotonicSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

double wallSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : XCB_ATOM_NONE;
    std::free(reply);
    return result;
}

struct Sent {
    double wall = 0;       // for the phases of the program's log
    double monotonic = 0;  // for the round trip
};

}  // namespace

int main(int argc, char *argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s WINDOW_ID [INTERVAL_MS]\n", argv[0]);
        return 2;
    }
    const auto window = static_cast<xcb_window_t>(std::strtoul(argv[1], nullptr, 0));
    const double interval = (argc > 2 ? std::atof(argv[2]) : 10.0) / 1000.0;
    signal(SIGTERM, onSignal);
    signal(SIGINT, onSignal);

    int screenNumber = 0;
    xcb_connection_t *connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "wm_ping: no X display\n");
        return 1;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    const xcb_window_t root = screens.data->root;
    const xcb_atom_t protocols = atom(connection, "WM_PROTOCOLS");
    const xcb_atom_t ping = atom(connection, "_NET_WM_PING");

    // The answer goes to the root window with the structure-notify and substructure-redirect
    // masks; without a window manager nobody else holds the redirect, but the notify masks
    // suffice to receive it. The window's own structure events tell when it is gone.
    const uint32_t rootMask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &rootMask);
    const uint32_t windowMask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_void_cookie_t watched = xcb_change_window_attributes_checked(connection, window, XCB_CW_EVENT_MASK, &windowMask);
    if (xcb_generic_error_t *error = xcb_request_check(connection, watched)) {
        std::fprintf(stderr, "wm_ping: no window 0x%x\n", window);
        std::free(error);
        return 1;
    }

    std::map<uint32_t, Sent> pending;
    uint32_t serial = 0;
    double nextPing = monotonicSeconds();
    bool windowGone = false;
    bool mapped = true;  // found on the screen by the caller
    const auto giveUpPending = [&pending](double until) {
        for (const auto &[serialNumber, sent] : pending)
            std::printf("%.6f %.3f unanswered\n", sent.wall, (until - sent.monotonic) * 1000.0);
        pending.clear();
    };
    const int fd = xcb_get_file_descriptor(connection);
    while (!gStop && !windowGone && !xcb_connection_has_error(connection)) {
        const double now = monotonicSeconds();
        if (mapped && now >= nextPing) {
            xcb_client_message_event_t message{};
            message.response_type = XCB_CLIENT_MESSAGE;
            message.format = 32;
            message.window = window;
            message.type = protocols;
            message.data.data32[0] = ping;
            message.data.data32[1] = XCB_CURRENT_TIME;
            message.data.data32[2] = window;
            // The answer is the same message, so the serial in the free fourth word comes back.
            message.data.data32[3] = ++serial;
            xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&message));
            xcb_flush(connection);
            pending[serial] = Sent{wallSeconds(), now};
            // A fixed schedule: pings do not bunch up after a slow answer, nor drift.
            do
                nextPing += interval;
            while (nextPing <= now);
        }
        pollfd wait{fd, POLLIN, 0};
        // Unmapped: nothing to send, so wait for the window's next event (or a signal) alone.
        const int timeoutMs = static_cast<int>((nextPing - monotonicSeconds()) * 1000.0) + 1;
        poll(&wait, 1, mapped ? std::max(timeoutMs, 0) : -1);
        while (xcb_generic_event_t *event = xcb_poll_for_event(connection)) {
            const double arrived = monotonicSeconds();
            const uint8_t type = event->response_type & 0x7f;
            if (type == XCB_CLIENT_MESSAGE) {
                const auto *answer = reinterpret_cast<const xcb_client_message_event_t *>(event);
                if (answer->window == root && answer->type == protocols && answer->data.data32[0] == ping) {
                    const auto found = pending.find(answer->data.data32[3]);
                    if (found != pending.end()) {
                        std::printf("%.6f %.3f\n", found->second.wall, (arrived - found->second.monotonic) * 1000.0);
                        pending.erase(found);
                    }
                }
            } else if (type == XCB_DESTROY_NOTIFY) {
                if (reinterpret_cast<const xcb_destroy_notify_event_t *>(event)->window == window)
                    windowGone = true;
            } else if (type == XCB_UNMAP_NOTIFY) {
                if (reinterpret_cast<const xcb_unmap_notify_event_t *>(event)->window == window) {
                    mapped = false;
                    giveUpPending(arrived);
                }
            } else if (type == XCB_MAP_NOTIFY) {
                if (reinterpret_cast<const xcb_map_notify_event_t *>(event)->window == window) {
                    mapped = true;
                    nextPing = arrived;
                }
            }
            std::free(event);
        }
    }
    giveUpPending(monotonicSeconds());
    std::fflush(stdout);
    xcb_disconnect(connection);
    return 0;
}
