// qw-bench-typist --rate R --count N [--text T]: types N characters of T (repeated; letters and
// spaces) into the focused window through XTest, each key pressed at its own moment on one
// clock (the k-th at k / R seconds), so that the rate holds whatever a key costs. Prints one JSON
// line: the characters typed and the seconds it took.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {
timespec at(const timespec &start, long long ns)
{
    timespec t = start;
    ns += t.tv_nsec;
    t.tv_sec += ns / 1000000000LL;
    t.tv_nsec = ns % 1000000000LL;
    return t;
}

void sleepUntil(const timespec &t)
{
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) != 0) {
    }
}
} // namespace

int main(int argc, char **argv)
{
    double rate = 125;
    long count = 1250;
    std::string text = "flood ";
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--rate"))
            rate = std::atof(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--count"))
            count = std::atol(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--text"))
            text = argv[i + 1];
    }
    Display *display = XOpenDisplay(nullptr);
    if (!display || rate <= 0 || text.empty())
        return 1;
    std::vector<KeyCode> codes;
    for (char c : text) {
        const char name[2] = {c, 0};
        const KeyCode code = XKeysymToKeycode(display, c == ' ' ? XStringToKeysym("space") : XStringToKeysym(name));
        if (!code)
            return 1;
        codes.push_back(code);
    }
    const long long period = static_cast<long long>(1e9 / rate);
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (long k = 0; k < count; ++k) {
        const KeyCode code = codes[static_cast<size_t>(k) % codes.size()];
        sleepUntil(at(start, k * period));
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XFlush(display);
        sleepUntil(at(start, k * period + period / 2));
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        XFlush(display);
    }
    XSync(display, False);
    timespec end{};
    clock_gettime(CLOCK_MONOTONIC, &end);
    const double seconds = double(end.tv_sec - start.tv_sec) + double(end.tv_nsec - start.tv_nsec) / 1e9;
    std::printf("{\"typed\": %ld, \"seconds\": %.3f}\n", count, seconds);
    XCloseDisplay(display);
    return 0;
}
