// Sends pointer and key input to an X display through the XTest extension, as a real mouse and
// keyboard would reach the application, and reports the override-redirect windows (menus and
// other popups) that are mapped. Reads DISPLAY. Arguments are steps, run in order:
//   move X Y | down BUTTON | up BUTTON | click BUTTON | key KEYSYM | press KEYSYM | release KEYSYM |
//   wait MS | popups | titles
// "key" presses and releases a key; "press" and "release" do one half each, so that a modifier can be
// held over other keys, or a key held while the server's auto-repeat would run.
// "popups" prints one line per mapped override-redirect top-level window on the screen:
// WIDTHxHEIGHT+X+Y. "titles" prints the title of each mapped top-level window that has one.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// Calls `visit` with each mapped top-level window of the screen and its attributes.
template <typename Visit> void each_mapped_top_level(Display* display, Visit visit)
{
    Window root = DefaultRootWindow(display), root_return = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, root, &root_return, &parent, &children, &count))
        return;
    for (unsigned i = 0; i < count; i++) {
        XWindowAttributes a;
        if (XGetWindowAttributes(display, children[i], &a) && a.map_state == IsViewable)
            visit(children[i], a);
    }
    if (children)
        XFree(children);
}

void print_popups(Display* display)
{
    each_mapped_top_level(display, [](Window, XWindowAttributes const& a) {
        // Toolkits keep a mapped helper window off the screen, at negative coordinates.
        if (a.override_redirect && a.x + a.width > 0 && a.y + a.height > 0)
            std::printf("%dx%d+%d+%d\n", a.width, a.height, a.x, a.y);
    });
}

void print_titles(Display* display)
{
    each_mapped_top_level(display, [display](Window window, XWindowAttributes const&) {
        char* title = nullptr;
        if (XFetchName(display, window, &title) && title) {
            std::printf("%s\n", title);
            XFree(title);
        }
    });
}

} // namespace

int main(int argc, char** argv)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    int event_base, error_base, major, minor;
    if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
        std::fprintf(stderr, "the display has no XTest extension\n");
        return 1;
    }
    for (int i = 1; i < argc; i++) {
        const char* step = argv[i];
        auto number = [&] {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a number\n", step);
                std::exit(2);
            }
            return std::atoi(argv[++i]);
        };
        if (!std::strcmp(step, "move")) {
            int x = number();
            int y = number();
            XTestFakeMotionEvent(display, -1, x, y, 0);
        } else if (!std::strcmp(step, "down")) {
            XTestFakeButtonEvent(display, number(), True, 0);
        } else if (!std::strcmp(step, "up")) {
            XTestFakeButtonEvent(display, number(), False, 0);
        } else if (!std::strcmp(step, "click")) {
            int button = number();
            XTestFakeButtonEvent(display, button, True, 0);
            XFlush(display);
            usleep(40000);
            XTestFakeButtonEvent(display, button, False, 0);
        } else if (!std::strcmp(step, "key") && i + 1 < argc) {
            KeyCode code = XKeysymToKeycode(display, XStringToKeysym(argv[++i]));
            XTestFakeKeyEvent(display, code, True, 0);
            XTestFakeKeyEvent(display, code, False, 0);
        } else if ((!std::strcmp(step, "press") || !std::strcmp(step, "release")) && i + 1 < argc) {
            KeyCode code = XKeysymToKeycode(display, XStringToKeysym(argv[++i]));
            XTestFakeKeyEvent(display, code, step[0] == 'p', 0);
        } else if (!std::strcmp(step, "wait")) {
            XSync(display, False);
            usleep(number() * 1000);
        } else if (!std::strcmp(step, "popups")) {
            XSync(display, False);
            print_popups(display);
        } else if (!std::strcmp(step, "titles")) {
            XSync(display, False);
            print_titles(display);
        } else {
            std::fprintf(stderr, "unknown step %s\n", step);
            return 2;
        }
        XFlush(display);
    }
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
}
