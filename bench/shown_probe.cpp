// Starts a program as a client of weston and reports how long it took from
// exec until weston first showed its window with a given title, without
// polling: the probe subscribes to weston's timeline (the debug stream that
// `weston-debug timeline` prints, offered by a weston started with --debug)
// before the program starts, and reads the compositor's own record of it.
// Usage: shown_probe TITLE PROGRAM [ARGS...]
// Prints "pid=N shown_ms=T frame_ms=F" as soon as the window is shown, then
// waits for the program to end and exits with its status.  Exits 2 if no such
// window is shown within 15 seconds.
//
// On Wayland a window is shown once it has a picture: weston maps a toplevel
// with its first buffer.  The timeline names each surface once, with its
// title, when it first counts in an event; a surface's first
// "core_commit_damage" is its first picture (frame_ms), and the first
// "core_repaint_posted" of the output whose repaint flushed that surface's
// damage is when weston handed the output with the window on it to its
// display (shown_ms).  Weston stamps its timeline with CLOCK_MONOTONIC, which
// the probe reads at exec: both ends are in one clock.
#include <wayland-client.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "Launch.h"

namespace {
// weston's debug protocol, as its weston-debug client speaks it: only the
// subscription to a stream is asked for.
const wl_interface *noTypes[3] = {};
extern const wl_interface streamInterface;
const wl_interface *subscribeTypes[] = {nullptr, nullptr, &streamInterface};
const wl_message debugRequests[] = {{"destroy", "", noTypes}, {"subscribe", "shn", subscribeTypes}};
const wl_message debugEvents[] = {{"available", "s?s", noTypes}};
const wl_interface debugInterface = {"weston_debug_v1", 1, 2, debugRequests, 1, debugEvents};
const wl_message streamRequests[] = {{"destroy", "", noTypes}};
const wl_message streamEvents[] = {{"complete", "", noTypes}, {"failure", "?s", noTypes}};
const wl_interface streamInterface = {"weston_debug_stream_v1", 1, 1, streamRequests, 2, streamEvents};
constexpr uint32_t DebugSubscribe = 1, StreamDestroy = 0;

struct Probe {
    wl_proxy *debug = nullptr;
    bool failed = false;
};

void global(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t)
{
    auto *probe = static_cast<Probe *>(data);
    if (std::strcmp(interface, debugInterface.name) == 0 && !probe->debug)
        probe->debug = static_cast<wl_proxy *>(wl_registry_bind(registry, name, &debugInterface, 1));
}
void globalRemove(void *, wl_registry *, uint32_t) {}
const wl_registry_listener registryListener = {global, globalRemove};

struct StreamListener {
    void (*complete)(void *, wl_proxy *);
    void (*failure)(void *, wl_proxy *, const char *);
};
const StreamListener streamListener = {
    [](void *data, wl_proxy *) { static_cast<Probe *>(data)->failed = true; },
    [](void *data, wl_proxy *, const char *message) {
        std::fprintf(stderr, "shown_probe: weston stopped the timeline: %s\n", message ? message : "no reason given");
        static_cast<Probe *>(data)->failed = true;
    },
};

int64_t nanoseconds(const timespec &t)
{
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The number after `"key":` in a timeline line, or -1.
long field(const std::string &line, const char *key)
{
    const std::string wanted = std::string("\"") + key + "\":";
    const size_t at = line.find(wanted);
    if (at == std::string::npos)
        return -1;
    return std::strtol(line.c_str() + at + wanted.size(), nullptr, 10);
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: shown_probe TITLE PROGRAM [ARGS...]\n");
        return 64;
    }
    const std::string described = std::string("\"desc\":\"top-level window '") + argv[1] + "' of ";
    wl_display *display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "shown_probe: cannot reach the Wayland display\n");
        return 1;
    }
    Probe probe;
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &probe);
    wl_display_roundtrip(display);
    if (!probe.debug) {
        std::fprintf(stderr, "shown_probe: the compositor offers no weston_debug_v1 (weston --debug)\n");
        return 1;
    }
    int timeline[2];
    if (pipe2(timeline, O_CLOEXEC) != 0) {
        std::perror("shown_probe: pipe");
        return 1;
    }
    auto *stream = wl_proxy_marshal_flags(probe.debug, DebugSubscribe, &streamInterface, 1, 0, "timeline",
                                          timeline[1], nullptr);
    wl_proxy_add_listener(stream, reinterpret_cast<void (**)(void)>(const_cast<StreamListener *>(&streamListener)),
                          &probe);
    // Answered, the subscription is in force before the program starts.
    if (wl_display_roundtrip(display) < 0 || probe.failed) {
        std::fprintf(stderr, "shown_probe: cannot subscribe to weston's timeline\n");
        return 1;
    }
    close(timeline[1]);

    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    const pid_t pid = launch("shown_probe", argv + 2);
    if (!pid)
        return 1;

    // Stops the stream before anything else: weston writes to it blocking.
    auto unsubscribe = [&] {
        wl_proxy_marshal_flags(stream, StreamDestroy, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
        wl_display_roundtrip(display);
        wl_display_disconnect(display);
        close(timeline[0]);
    };

    long surface = -1, output = -1;
    double frameMs = -1;
    std::string pending;
    char buffer[4096];
    const int64_t deadline = nanoseconds(start) + int64_t(15) * 1000000000;
    pollfd fd{timeline[0], POLLIN, 0};
    for (;;) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const int64_t left = deadline - nanoseconds(now);
        if (left <= 0)
            break;
        const int ready = poll(&fd, 1, int(left / 1000000) + 1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        const ssize_t got = read(timeline[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        pending.append(buffer, size_t(got));
        size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (surface < 0) {
                if (line.find("\"type\":\"weston_surface\"") != std::string::npos
                    && line.find(described) != std::string::npos)
                    surface = field(line, "id");
                continue;
            }
            long long seconds = 0;
            long nanos = 0;
            char name[64] = {};
            if (std::sscanf(line.c_str(), "{ \"T\":[%lld, %ld], \"N\":\"%63[^\"]\"", &seconds, &nanos, name) != 3)
                continue;
            const double ms = double(seconds * 1000000000 + nanos - nanoseconds(start)) / 1e6;
            const std::string event = name;
            if (event == "core_commit_damage" && field(line, "ws") == surface && frameMs < 0) {
                frameMs = ms;
            } else if (event == "core_flush_damage" && field(line, "ws") == surface && output < 0) {
                output = field(line, "wo");
            } else if (event == "core_repaint_posted" && output >= 0 && field(line, "wo") == output) {
                unsubscribe();
                std::printf("pid=%d shown_ms=%.2f frame_ms=%.2f\n", int(pid), ms, frameMs);
                std::fflush(stdout);
                return finish(pid);
            }
        }
    }
    unsubscribe();
    std::fprintf(stderr, "shown_probe: weston showed no window titled \"%s\" within 15 s\n", argv[1]);
    kill(pid, SIGTERM);
    finish(pid);
    return 2;
}
