/* How long a window goes unserved, measured from outside its process: sends the window manager's
 * ping (_NET_WM_PING) to the client window of process PID again and again, each as soon as the
 * last was answered (5 ms apart), and times each answer. A toolkit answers the ping from its
 * event loop, so the longest round trip bounds the longest time that loop was not run.
 * Runs until STOP-FILE exists (the ping in flight is still waited for) or the process is gone;
 * a ping unanswered for a minute ends it too, and is said. Prints the count, the median and the
 * longest round trip, how many took over 50 ms, and when the five longest happened.
 * WINDOW (decimal or 0x hex) names the window to ping; without it, the process's first client
 * window, which may be a dialog that closes before the work ends.
 * Usage: window_ping PID STOP-FILE [WINDOW] */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static double Now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static int Compare(const void* a, const void* b)
{
    const double x = *(const double*)a, y = *(const double*)b;
    return x < y ? -1 : x > y;
}

/* The first window of the window manager's client list that belongs to `pid`. */
static Window ClientOf(Display* d, long pid)
{
    Atom clients = XInternAtom(d, "_NET_CLIENT_LIST", False), pidAtom = XInternAtom(d, "_NET_WM_PID", False);
    Atom type;
    int format;
    unsigned long n = 0, after;
    unsigned char* data = NULL;
    Window found = 0;
    if (XGetWindowProperty(d, DefaultRootWindow(d), clients, 0, 4096, False, XA_WINDOW, &type, &format, &n, &after, &data)
            != Success || !data)
        return 0;
    for (unsigned long i = 0; i < n && !found; ++i) {
        Window w = ((Window*)data)[i];
        unsigned char* p = NULL;
        unsigned long m = 0;
        if (XGetWindowProperty(d, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &m, &after, &p) == Success && p) {
            if (m == 1 && *(long*)p == pid)
                found = w;
            XFree(p);
        }
    }
    XFree(data);
    return found;
}

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) {
        fprintf(stderr, "usage: window_ping PID STOP-FILE [WINDOW]\n");
        return 2;
    }
    const long pid = atol(argv[1]);
    Display* d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "window_ping: no display\n");
        return 1;
    }
    const Window root = DefaultRootWindow(d);
    /* Toolkits answer on the root window with one of these masks. */
    XSelectInput(d, root, StructureNotifyMask | SubstructureNotifyMask);
    const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False), ping = XInternAtom(d, "_NET_WM_PING", False);
    const double start = Now();
    Window w = argc == 4 ? (Window)strtoul(argv[3], NULL, 0) : 0;
    while (!w && !(w = ClientOf(d, pid))) {
        if (kill((pid_t)pid, 0) != 0 || Now() - start > 60) {
            fprintf(stderr, "window_ping: no window of process %ld\n", pid);
            return 1;
        }
        usleep(20000);
    }
    size_t count = 0, room = 1024, over = 0;
    double* trips = malloc(room * sizeof *trips);
    double* at = malloc(room * sizeof *at);
    unsigned long serial = 1;
    while (access(argv[2], F_OK) != 0 && kill((pid_t)pid, 0) == 0) {
        XEvent e;
        memset(&e, 0, sizeof e);
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = protocols;
        e.xclient.format = 32;
        e.xclient.data.l[0] = (long)ping;
        e.xclient.data.l[1] = (long)++serial;
        e.xclient.data.l[2] = (long)w;
        const double sent = Now();
        XSendEvent(d, w, False, NoEventMask, &e);
        XFlush(d);
        int answered = 0;
        /* A ping in flight is waited for even once told to stop: its answer is the gap. */
        while (!answered && Now() - sent < 60) {
            while (XPending(d)) {
                XEvent r;
                XNextEvent(d, &r);
                if (r.type == ClientMessage && (Atom)r.xclient.data.l[0] == ping && (unsigned long)r.xclient.data.l[1] == serial)
                    answered = 1;
            }
            if (!answered) {
                struct pollfd p = {ConnectionNumber(d), POLLIN, 0};
                poll(&p, 1, 10);
            }
        }
        if (!answered) {
            printf("unanswered for 60 s: the ping sent at %.1f s\n", sent - start);
            break;
        }
        if (count == room) {
            room *= 2;
            trips = realloc(trips, room * sizeof *trips);
            at = realloc(at, room * sizeof *at);
        }
        trips[count] = (Now() - sent) * 1000.0;
        at[count] = sent - start;
        over += trips[count] > 50.0;
        ++count;
        usleep(5000);
    }
    if (count == 0) {
        printf("pings 0\n");
        return 1;
    }
    /* The five longest, with when they began. */
    printf("longest:");
    for (int k = 0; k < 5 && k < (int)count; ++k) {
        size_t best = 0;
        for (size_t i = 1; i < count; ++i)
            if (trips[i] > trips[best])
                best = i;
        printf(" %.0f ms at %.1f s;", trips[best], at[best]);
        trips[best] = -trips[best] - 1; /* set aside, restored below */
    }
    printf("\n");
    for (size_t i = 0; i < count; ++i)
        if (trips[i] < 0)
            trips[i] = -trips[i] - 1;
    qsort(trips, count, sizeof *trips, Compare);
    printf("pings %zu  median %.1f ms  longest %.1f ms  over 50 ms: %zu\n", count, trips[count / 2], trips[count - 1], over);
    return 0;
}
