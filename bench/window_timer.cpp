// Starts a program and prints the milliseconds until a top-level window with the given
// title is mapped, and the program's process id; the program is left running.
//   zarn_window_timer <title> <timeout ms> <program> [arguments...]
// Listens for the display's map events instead of polling for the window, so the figure
// is the map itself to a fraction of a millisecond and nothing competes with the program
// for the processor while it starts. Exits 1 (and kills the program) when no such window
// appears in time, 2 on bad arguments or no display. The program's output is discarded.
#include <xcb/xcb.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

double nowMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

std::string property(xcb_connection_t *c, xcb_window_t w, xcb_atom_t name, xcb_atom_t type)
{
    xcb_get_property_reply_t *r = xcb_get_property_reply(c, xcb_get_property(c, 0, w, name, type, 0, 1024), nullptr);
    std::string out;
    if (r && r->format == 8)
        out.assign(static_cast<const char *>(xcb_get_property_value(r)), xcb_get_property_value_length(r));
    std::free(r);
    return out;
}

// The window, or one of its children where a window manager framed it.
bool titled(xcb_connection_t *c, xcb_window_t w, const std::string &title, xcb_atom_t netName, xcb_atom_t utf8, int depth = 0)
{
    if (property(c, w, netName, utf8) == title || property(c, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING) == title)
        return true;
    if (depth > 0)
        return false;
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
    bool found = false;
    if (tree) {
        const xcb_window_t *children = xcb_query_tree_children(tree);
        for (int i = 0; !found && i < xcb_query_tree_children_length(tree); ++i)
            found = titled(c, children[i], title, netName, utf8, depth + 1);
    }
    std::free(tree);
    return found;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <title> <timeout ms> <program> [arguments...]\n", argv[0]);
        return 2;
    }
    const std::string title = argv[1];
    const long timeout = std::strtol(argv[2], nullptr, 10);
    if (timeout <= 0) {
        std::fprintf(stderr, "timeout must be a positive number of milliseconds: %s\n", argv[2]);
        return 2;
    }
    int screenNumber = 0;
    xcb_connection_t *c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "no display\n");
        return 2;
    }
    const xcb_setup_t *setup = xcb_get_setup(c);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&it);
    const xcb_window_t root = it.data->root;
    const xcb_atom_t netName = atom(c, "_NET_WM_NAME");
    const xcb_atom_t utf8 = atom(c, "UTF8_STRING");
    // Other clients may already listen on the root; this adds our own mask only.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); // the mask is in place

    const double t0 = nowMs();
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("fork");
        return 2;
    }
    if (pid == 0) {
        close(xcb_get_file_descriptor(c));
        // The program's output would hold the caller's pipe open after we print.
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
            close(null);
        }
        execvp(argv[3], argv + 3);
        std::perror(argv[3]);
        _exit(127);
    }

    const double deadline = t0 + timeout;
    pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
    while (true) {
        while (xcb_generic_event_t *e = xcb_poll_for_event(c)) {
            if ((e->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                const double t1 = nowMs();
                const xcb_window_t w = reinterpret_cast<xcb_map_notify_event_t *>(e)->window;
                if (titled(c, w, title, netName, utf8)) {
                    std::printf("%.1f %d\n", t1 - t0, static_cast<int>(pid));
                    std::free(e);
                    xcb_disconnect(c);
                    return 0;
                }
            }
            std::free(e);
        }
        if (xcb_connection_has_error(c))
            break;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            std::fprintf(stderr, "%s ended before its window was shown\n", argv[3]);
            return 1;
        }
        const double left = deadline - nowMs();
        if (left <= 0)
            break;
        // Wakes at least every 50 ms to notice a program that ended.
        if (poll(&fd, 1, static_cast<int>(left < 50 ? left + 1 : 50)) < 0 && errno != EINTR)
            break;
    }
    std::fprintf(stderr, "no window titled %s within %ld ms\n", title.c_str(), timeout);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return 1;
}
