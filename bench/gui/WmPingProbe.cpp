// Answers "does the window answer its window manager?" from outside the
// program, as a window manager asks it: the _NET_WM_PING protocol.
//
//   gui_wm_ping_probe [TITLE-PREFIX=Velmora V3] [INTERVAL-MS=20]
//
// Waits on $DISPLAY (an X server without a window manager, e.g. Xvfb) for a
// top-level window whose name starts with TITLE-PREFIX to be mapped, then
// sends it a ping every INTERVAL-MS until it goes away (or SIGINT/SIGTERM),
// and prints how long the answers took: count, median, 99th percentile,
// worst, and pings never answered. A client answers a ping on the thread
// that handles its window's events (the GUI thread), so the time is how long
// that thread was kept from its event loop. Exit status 0 when every ping
// was answered within 50 ms, 2 when not, 1 when no window came.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr double kGoalMs = 50;
volatile sig_atomic_t g_stop = 0;

double NowMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

bool NameStartsWith(Display* display, Window window, const std::string& prefix) {
    XTextProperty text{};
    bool match = false;
    for (Atom property : {XInternAtom(display, "_NET_WM_NAME", False), Atom(XA_WM_NAME)}) {
        if (!XGetTextProperty(display, window, &text, property) || !text.value) continue;
        match = std::string(reinterpret_cast<char*>(text.value), text.nitems).rfind(prefix, 0) == 0;
        XFree(text.value);
        if (match) break;
    }
    return match;
}

// The window may go between a ping being queued and the server taking it.
int IgnoreGoneWindow(Display*, XErrorEvent* error) {
    if (error->error_code == BadWindow) g_stop = 1;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string prefix = argc > 1 ? argv[1] : "Velmora V3";
    const int interval = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "gui_wm_ping_probe: no X display\n");
        return 1;
    }
    XSetErrorHandler(IgnoreGoneWindow);
    struct sigaction stop{};
    stop.sa_handler = [](int) { g_stop = 1; };
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);

    const Window root = DefaultRootWindow(display);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
    // Windows coming and going are told through the root's substructure; a
    // client (Qt) sends its answer to the root for those selecting its
    // structure (or redirecting its substructure, as a window manager does).
    XSelectInput(display, root, SubstructureNotifyMask | StructureNotifyMask);
    XFlush(display);
    std::printf("waiting for a window named \"%s…\"\n", prefix.c_str());
    std::fflush(stdout);

    Window target = 0;
    std::map<long, double> pending;  // serial → sent at
    std::vector<double> answers;
    long serial = 0;
    double nextPing = 0;
    double mappedAt = 0;
    const int fd = ConnectionNumber(display);
    while (!g_stop) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && !target &&
                NameStartsWith(display, event.xmap.window, prefix)) {
                target = event.xmap.window;
                nextPing = NowMs();
                mappedAt = nextPing;
                std::printf("pinging window 0x%lx every %d ms\n", target, interval);
                std::fflush(stdout);
            } else if ((event.type == DestroyNotify && event.xdestroywindow.window == target) ||
                       (event.type == UnmapNotify && event.xunmap.window == target)) {
                g_stop = 1;
            } else if (event.type == ClientMessage && event.xclient.message_type == protocols &&
                       Atom(event.xclient.data.l[0]) == ping) {
                const auto sent = pending.find(event.xclient.data.l[1]);
                if (sent == pending.end()) continue;
                const double took = NowMs() - sent->second;
                answers.push_back(took);
                // Where the slow answers fall tells which part of the job holds the loop.
                if (took > kGoalMs / 2)
                    std::printf("slow answer: %.1f ms, sent %.0f ms after the window came\n", took,
                                sent->second - mappedAt);
                pending.erase(sent);
            }
        }
        if (g_stop) break;
        const double now = NowMs();
        if (target && now >= nextPing) {
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = target;
            event.xclient.message_type = protocols;
            event.xclient.format = 32;
            event.xclient.data.l[0] = long(ping);
            event.xclient.data.l[1] = ++serial;  // stands for the timestamp; comes back as sent
            event.xclient.data.l[2] = long(target);
            pending[serial] = now;
            XSendEvent(display, target, False, NoEventMask, &event);
            XFlush(display);
            nextPing += interval;
            if (nextPing < now) nextPing = now + interval;
        }
        pollfd wait{fd, POLLIN, 0};
        const double until = target ? nextPing - NowMs() : 100;
        poll(&wait, 1, std::max(0, int(until)));
    }
    if (!target) {
        std::fprintf(stderr, "gui_wm_ping_probe: no window named \"%s…\" came\n", prefix.c_str());
        return 1;
    }
    std::sort(answers.begin(), answers.end());
    // Pings sent in the last moments of a closing window never get an answer;
    // only those older than the goal count as unanswered.
    const double end = NowMs();
    const auto late = std::count_if(pending.begin(), pending.end(),
                                    [&](const auto& p) { return end - p.second > kGoalMs; });
    auto at = [&](double q) {
        return answers.empty() ? 0.0 : answers[std::min(answers.size() - 1, size_t(q * double(answers.size())))];
    };
    const double worst = answers.empty() ? 0.0 : answers.back();
    std::printf("pings answered: %zu, unanswered: %ld; median %.2f ms, 99%% %.2f ms, worst %.2f ms\n",
                answers.size(), long(late), at(0.5), at(0.99), worst);
    XCloseDisplay(display);
    return worst <= kGoalMs && late == 0 ? 0 : 2;
}
