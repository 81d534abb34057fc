// Whole-process start-up: from starting a program to its first top-level window mapped on the X
// display, against a minimal Qt Widgets program that shows one empty window of the same size.
// The programs are started as they are, in a scratch copy of the sample test; the benchmark only
// watches the display's map events, so nothing in the programs knows it is measured.
//
//   bench_launch [runs, default 25] [program...]
//
// Programs named after the count are measured in the same runs, e.g. an earlier build of
// otsenka kept aside, to compare a change before and after under the same load.
//
// References measured too: a window whose one line of text is laid out only when painted, after
// the map, and each program's floor, the least a window must do before it maps when, like the
// program, it fills text controls at creation (filled_window) or lays out a menu bar (menu_window);
// and the test window's floor with a hidden line in each of its other fonts (fonts_window).
//
// Needs an X display ($DISPLAY), e.g. `xvfb-run -a bench/bench_launch`; with a window manager the
// frame's map is what is seen, as a user would see it.

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Program
{
    std::string label;
    std::string path;
    std::vector<std::string> args;
    std::vector<double> ms;
    std::vector<double> cpuMs;
};

class Display
{
public:
    Display()
    {
        m_connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_connection)) {
            std::fprintf(stderr, "bench_launch: no X display (set DISPLAY or use xvfb-run)\n");
            std::exit(2);
        }
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_connection);
    }
    ~Display() { xcb_disconnect(m_connection); }

    void drain()
    {
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
            std::free(event);
        }
    }

    // Waits for the next child of the root window to be mapped; false after `timeoutMs`.
    bool waitForMap(int timeoutMs)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        pollfd fd{xcb_get_file_descriptor(m_connection), POLLIN, 0};
        for (;;) {
            while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
                const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
                std::free(event);
                if (mapped) {
                    return true;
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline
                                                                                    - Clock::now());
            if (left.count() <= 0 || poll(&fd, 1, int(left.count())) <= 0) {
                return false;
            }
        }
    }

private:
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = 0;
};

// The time the process's threads have run so far, from the scheduler's own count: on a busy
// machine it varies far less than the time on the clock.
double cpuMs(pid_t pid)
{
    double ns = 0;
    std::error_code error;
    const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto &task : fs::directory_iterator(tasks, error)) {
        std::ifstream stat(task.path() / "schedstat");
        double run = 0;
        if (stat >> run) {
            ns += run;
        }
    }
    return ns / 1e6;
}

void launchOnce(Display &display, Program &program, const fs::path &folder)
{
    display.drain();
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0) {
            _exit(127);
        }
        std::vector<char *> argv{const_cast<char *>(program.path.c_str())};
        for (const std::string &arg : program.args) {
            argv.push_back(const_cast<char *>(arg.c_str()));
        }
        argv.push_back(nullptr);
        execv(program.path.c_str(), argv.data());
        _exit(127);
    }
    const bool mapped = display.waitForMap(10000);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const double cpu = cpuMs(pid);
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!mapped) {
        std::fprintf(stderr,
                     "bench_launch: %s showed no window within 10 s\n",
                     program.label.c_str());
        std::exit(1);
    }
    program.ms.push_back(ms);
    program.cpuMs.push_back(cpu);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 25;
    const fs::path here = fs::canonical("/proc/self/exe").parent_path();
    const fs::path programs = here.parent_path() / "src";

    // A scratch copy of the sample: the programs may rewrite their files.
    char folderTemplate[] = "/tmp/otsenka-launch.XXXXXX";
    if (!mkdtemp(folderTemplate)) {
        std::perror("mkdtemp");
        return 2;
    }
    const fs::path folder = folderTemplate;
    for (const char *name : {"test_name.cds", "test_all.cds", "test.dat"}) {
        fs::copy_file(fs::path(OTSENKA_SOURCE_DIR) / "sample" / name, folder / name);
    }

    std::vector<Program> list{
        {"empty Qt window", (here / "empty_window").string(), {}, {}, {}},
        {"window with text", (here / "label_window").string(), {}, {}, {}},
        {"floor: filled text controls", (here / "filled_window").string(), {}, {}, {}},
        {"floor in the window's fonts", (here / "fonts_window").string(), {}, {}, {}},
        {"otsenka", (programs / "otsenka").string(), {}, {}, {}},
        {"floor: menu bar", (here / "menu_window").string(), {}, {}, {}},
        {"otsenka-editor", (programs / "otsenka-editor").string(), {}, {}, {}},
    };
    for (int i = 2; i < argc; ++i) {
        const fs::path path = fs::absolute(argv[i]);
        Program program;
        program.label = path.parent_path().filename().string() + '/' + path.filename().string();
        program.path = path.string();
        list.push_back(program);
    }
    for (const Program &program : list) {
        if (!fs::exists(program.path)) {
            std::fprintf(stderr, "bench_launch: %s is not built\n", program.path.c_str());
            return 2;
        }
    }

    Display display;
    for (Program &program : list) {
        launchOnce(display, program, folder); // warm the page cache and the font cache
        program.ms.clear();
        program.cpuMs.clear();
    }
    // Interleaved, so a change of the machine's load falls on every program alike.
    for (int i = 0; i < runs; ++i) {
        for (Program &program : list) {
            launchOnce(display, program, folder);
        }
    }
    fs::remove_all(folder);

    std::printf("processor time of the process until its first window mapped, median of %d runs:\n",
                runs);
    for (const Program &program : list) {
        std::printf("  %-30s %8.1f ms  %.2f\n",
                    program.label.c_str(),
                    median(program.cpuMs),
                    median(program.cpuMs) / median(list.front().cpuMs));
    }
    std::printf("start of the process to its first window mapped, median of %d runs:\n", runs);
    const double baseline = median(list.front().ms);
    for (const Program &program : list) {
        std::printf("  %-30s %8.1f ms\n", program.label.c_str(), median(program.ms));
    }
    for (std::size_t i = 1; i < list.size(); ++i) {
        std::printf("  %s / empty window: %.2f\n",
                    list[i].label.c_str(),
                    median(list[i].ms) / baseline);
    }
    // Each program against the least a window like it must do before it maps.
    const auto medianOf = [&list](const std::string &label) {
        return median(std::find_if(list.begin(), list.end(), [&label](const Program &p) {
                          return p.label == label;
                      })->ms);
    };
    std::printf("  otsenka / its floor: %.2f\n",
                medianOf("otsenka") / medianOf("floor: filled text controls"));
    std::printf("  floor in the window's fonts / floor: %.2f\n",
                medianOf("floor in the window's fonts") / medianOf("floor: filled text controls"));
    std::printf("  otsenka-editor / its floor: %.2f\n",
                medianOf("otsenka-editor") / medianOf("floor: menu bar"));
    return 0;
}
