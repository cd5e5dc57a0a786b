// Starts a program and reports how long it took from exec until the X server
// mapped its window with a given title, without polling: it listens for the
// creation of every top-level window and then for that window's MapNotify.
// Usage: map_probe TITLE PROGRAM [ARGS...]
// Prints "pid=N map_ms=T" as soon as the window is mapped, then waits for the
// program to end and exits with its status.  Exits 2 if no such window
// appears within 15 seconds.
#include <xcb/xcb.h>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "Launch.h"

namespace {
using Clock = std::chrono::steady_clock;

template <class T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

std::string windowName(xcb_connection_t *x, xcb_window_t window)
{
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(x, xcb_get_property(x, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
                               nullptr),
        &std::free);
    if (!reply)
        return {};
    return {static_cast<const char *>(xcb_get_property_value(reply.get())),
            static_cast<size_t>(xcb_get_property_value_length(reply.get()))};
}

bool viewable(xcb_connection_t *x, xcb_window_t window)
{
    Reply<xcb_get_window_attributes_reply_t> reply(
        xcb_get_window_attributes_reply(x, xcb_get_window_attributes(x, window), nullptr), &std::free);
    return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: map_probe TITLE PROGRAM [ARGS...]\n");
        return 64;
    }
    const std::string title = argv[1];
    xcb_connection_t *x = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x)) {
        std::fprintf(stderr, "map_probe: cannot reach the X display\n");
        return 1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    const uint32_t rootMask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // Checked, so that the selection is in force before the program starts.
    if (Reply<xcb_generic_error_t> error(
            xcb_request_check(x, xcb_change_window_attributes_checked(x, root, XCB_CW_EVENT_MASK, &rootMask)),
            &std::free);
        error) {
        std::fprintf(stderr, "map_probe: cannot watch the root window\n");
        return 1;
    }

    const auto start = Clock::now();
    const pid_t pid = launch("map_probe", argv + 2);
    if (!pid)
        return 1;

    auto report = [&](Clock::time_point mapped) {
        const double ms = std::chrono::duration<double, std::milli>(mapped - start).count();
        std::printf("pid=%d map_ms=%.2f\n", static_cast<int>(pid), ms);
        std::fflush(stdout);
        xcb_disconnect(x);
        return finish(pid);
    };

    const auto deadline = start + std::chrono::seconds(15);
    pollfd fd{xcb_get_file_descriptor(x), POLLIN, 0};
    while (Clock::now() < deadline) {
        xcb_generic_event_t *raw = xcb_poll_for_event(x);
        if (!raw) {
            if (xcb_connection_has_error(x))
                break;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            poll(&fd, 1, static_cast<int>(std::max<long long>(left.count(), 1)));
            continue;
        }
        const auto when = Clock::now();
        std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> event(raw, &std::free);
        switch (event->response_type & 0x7f) {
        case XCB_CREATE_NOTIFY: {
            // A new top-level window: listen to its own map and name changes.
            const auto *created = reinterpret_cast<xcb_create_notify_event_t *>(event.get());
            const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            xcb_change_window_attributes(x, created->window, XCB_CW_EVENT_MASK, &mask);
            // It may have been mapped before the selection took effect.
            if (viewable(x, created->window) && windowName(x, created->window) == title)
                return report(Clock::now());
            break;
        }
        case XCB_MAP_NOTIFY: {
            const auto *mapped = reinterpret_cast<xcb_map_notify_event_t *>(event.get());
            if (windowName(x, mapped->window) == title)
                return report(when);
            break;
        }
        default:
            break;
        }
    }
    std::fprintf(stderr, "map_probe: no window titled \"%s\" was mapped within 15 s\n", title.c_str());
    kill(pid, SIGTERM);
    finish(pid);
    return 2;
}
