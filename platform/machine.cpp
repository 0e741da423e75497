#include "platform/machine.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "platform/headless.h"
#include "platform/process.h"
#include "platform/video.h"

// This process's view of the machine.
static machine_state *machine_mapped = nullptr;  // the mapping, nullptr before the first use
static int machine_mapped_fd = -1;               // its descriptor
static bool machine_made_here = false;           // this process created it (and its display)
static bool machine_fb_fresh = false;            // made here, its framebuffer never set or drawn
static uint32_t machine_seen_seq = 0;            // input_seq when the program last looked

static void machine_init_lock(machine_state *m) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&m->lock, &attr);
    pthread_mutexattr_destroy(&attr);
}

machine_state *machine_attach_fd(int fd) {
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || st.st_size != static_cast<off_t>(sizeof(machine_state)))
        return nullptr;
    void *p = mmap(nullptr, sizeof(machine_state), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) return nullptr;
    auto *m = static_cast<machine_state *>(p);
    if (m->magic != MACHINE_MAGIC || m->size != sizeof(machine_state)) {
        munmap(p, sizeof(machine_state));
        return nullptr;
    }
    machine_mapped = m;
    machine_mapped_fd = fd;
    return m;
}

// The machine passed down by the parent in KARVO_MACHINE, or nullptr.
static machine_state *machine_inherited() {
    const char *text = std::getenv("KARVO_MACHINE");
    if (!text || !*text) return nullptr;
    char *end = nullptr;
    long fd = std::strtol(text, &end, 10);
    if (*end || fd < 0 || fd > INT_MAX) return nullptr;
    return machine_attach_fd(static_cast<int>(fd));
}

// A new machine in text mode, with the mouse driver not yet reset and the
// script at its start. Returns nullptr when no memory file can be had.
static machine_state *machine_make(machine_backend backend) {
    int fd = memfd_create("karvo-machine", 0);  // inherited by the programs started
    if (fd < 0) return nullptr;
    if (process_size_file(fd, sizeof(machine_state)) != 0) {
        int e = errno;
        close(fd);
        errno = e;
        return nullptr;
    }
    void *p = mmap(nullptr, sizeof(machine_state), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        close(fd);
        return nullptr;
    }
    // A new memory file reads as zero: the record is made in place without
    // writing it whole, so that the framebuffer's pages are only touched
    // when they are drawn on.
    auto *m = new (p) machine_state;
    m->magic = MACHINE_MAGIC;
    m->size = sizeof(machine_state);
    machine_init_lock(m);
    m->backend = backend;
    const video_mode_info *text = video_find_mode(VIDEO_TEXT_MODE);
    m->mode = text->mode;
    m->width = text->width;
    m->height = text->height;
    m->graphics = 0;
    std::memcpy(m->palette, video_default_palette, sizeof m->palette);
    m->mouse.x_max = text->width - 1;
    m->mouse.y_max = text->height - 1;
    m->mouse.x = text->width / 2;
    m->mouse.y = text->height / 2;
    m->mouse.hide_count = -1;
    m->mouse.off_x1 = 1;
    m->mouse.off_x2 = 0;
    m->script_line = 1;
    m->script_due_us = -1;
    machine_mapped = m;
    machine_mapped_fd = fd;
    machine_made_here = true;
    machine_fb_fresh = true;
    return m;
}

// The backend asked for by KARVO_VIDEO: 0 window, 1 headless, -1 unknown value.
static int machine_backend_wanted() {
    const char *v = std::getenv("KARVO_VIDEO");
    if (!v || !*v) return MACHINE_WINDOW;
    if (std::strcmp(v, "headless") == 0) return MACHINE_HEADLESS;
    if (std::strcmp(v, "window") == 0) return MACHINE_WINDOW;
    return -1;
}

// Makes or attaches the machine; returns nullptr after a message on standard
// error when it cannot be had.
static machine_state *machine_open() {
    if (machine_mapped) return machine_mapped;
    if (machine_state *m = machine_inherited()) return m;
    int wanted = machine_backend_wanted();
    if (wanted < 0) {
        std::fprintf(stderr, "karvo: KARVO_VIDEO must be \"headless\" or unset (a window)\n");
        return nullptr;
    }
    if (wanted == MACHINE_WINDOW) {
        const char *x = std::getenv("DISPLAY");
        const char *w = std::getenv("WAYLAND_DISPLAY");
        if ((!x || !*x) && (!w || !*w)) {
            std::fprintf(stderr,
                         "karvo: no display for the window (DISPLAY is not set): "
                         "start KARVO where a display is, or under xvfb-run\n");
            return nullptr;
        }
    }
    machine_state *m = machine_make(static_cast<machine_backend>(wanted));
    if (!m) {
        if (errno == EFBIG)
            std::fprintf(stderr,
                         "karvo: cannot make the machine's shared memory of %zu KB: the "
                         "file-size limit (ulimit -f) is lower\n",
                         (sizeof(machine_state) + 1023) / 1024);
        else
            std::fprintf(stderr, "karvo: cannot make the machine's shared memory: %s\n",
                         std::strerror(errno));
        return nullptr;
    }
    std::atexit(machine_close);
    if (wanted == MACHINE_WINDOW) {
        // KARVO_DISPLAY_PROGRAM: for test programs built away from the package's folder.
        const char *given = std::getenv("KARVO_DISPLAY_PROGRAM");
        std::string path = given && *given ? given : process_own_directory() + "/karvo-display";
        if (machine_start_display(path.c_str()) != 0) return nullptr;
    }
    return m;
}

machine_state *machine() {
    if (machine_mapped) return machine_mapped;
    machine_state *m = machine_open();
    if (!m) std::exit(MACHINE_EXIT_NO_DISPLAY);
    return m;
}

machine_state *machine_peek() {
    if (!machine_mapped) machine_inherited();
    return machine_mapped;
}

machine_backend machine_backend_kind() {
    return static_cast<machine_backend>(machine()->backend);
}

int machine_fd() {
    machine();
    return machine_mapped_fd;
}

int machine_share_with_children() {
    if (!machine_open()) return -1;
    std::string fd = std::to_string(machine_mapped_fd);
    setenv("KARVO_MACHINE", fd.c_str(), 1);
    return 0;
}

int machine_start_display(const char *path) {
    machine_state *m = machine();
    if (access(path, X_OK) != 0) {
        std::fprintf(stderr, "karvo: cannot start the display program %s: %s\n", path,
                     std::strerror(errno));
        return -1;
    }
    m->display_state.store(DISPLAY_STARTING);
    pid_t pid = 0;
    int rc = process_start(path, {path, std::to_string(machine_mapped_fd)}, &pid);
    if (rc != 0) {
        std::fprintf(stderr, "karvo: cannot start the display program %s: %s\n", path,
                     std::strerror(rc));
        m->display_state.store(DISPLAY_NONE);
        return -1;
    }
    m->display_pid = pid;
    // The window opens within a second or two; ten is generous for a loaded machine.
    for (int i = 0; i < 1000; i++) {
        int state = m->display_state.load();
        if (state == DISPLAY_READY) return 0;
        if (state == DISPLAY_FAILED) break;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            m->display_pid = 0;
            if (m->display_state.load() != DISPLAY_FAILED)
                std::snprintf(m->display_error, sizeof m->display_error,
                              "the display program ended at start");
            m->display_state.store(DISPLAY_FAILED);
            break;
        }
        usleep(10000);
    }
    if (m->display_state.load() != DISPLAY_FAILED)
        std::snprintf(m->display_error, sizeof m->display_error,
                      "the window did not open within 10 seconds");
    m->display_error[sizeof m->display_error - 1] = 0;
    std::fprintf(stderr, "karvo: no window: %s\n", m->display_error);
    if (m->display_pid > 0) {
        kill(m->display_pid, SIGTERM);
        waitpid(m->display_pid, nullptr, 0);
        m->display_pid = 0;
    }
    m->display_state.store(DISPLAY_NONE);
    return -1;
}

void machine_close() {
    if (!machine_mapped || !machine_made_here) return;
    machine_state *m = machine_mapped;
    if (m->display_pid > 0) {
        m->display_state.store(DISPLAY_QUIT);
        machine_input_arrived();
        pid_t pid = m->display_pid;
        // The display notices within a frame; after a second it is told harder.
        for (int i = 0; i < 100; i++) {
            if (waitpid(pid, nullptr, WNOHANG) == pid) {
                pid = 0;
                break;
            }
            usleep(10000);
        }
        if (pid) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        m->display_pid = 0;
        m->display_state.store(DISPLAY_NONE);
    }
}

bool machine_script_exhausted() {
    return machine_mapped && machine_mapped->script_exhausted;
}

void machine_lock() {
    machine_state *m = machine();
    int rc = pthread_mutex_lock(&m->lock);
    // A program that died holding the lock left the record as it was between
    // two fields at worst; carry on with it.
    if (rc == EOWNERDEAD) pthread_mutex_consistent(&m->lock);
}

void machine_unlock() {
    pthread_mutex_unlock(&machine_mapped->lock);
}

void machine_input_arrived() {
    machine_state *m = machine();
    m->input_seq.fetch_add(1, std::memory_order_acq_rel);
    syscall(SYS_futex, reinterpret_cast<uint32_t *>(&m->input_seq), FUTEX_WAKE, INT_MAX, nullptr,
            nullptr, 0);
}

bool machine_take_fresh_framebuffer() {
    bool fresh = machine_fb_fresh;
    machine_fb_fresh = false;
    return fresh;
}

void machine_input_seen() {
    machine_seen_seq = machine()->input_seq.load(std::memory_order_acquire);
}

uint32_t machine_input_seq() {
    return machine()->input_seq.load(std::memory_order_acquire);
}

bool machine_input_unchanged(uint32_t seq, bool *script_played) {
    machine_state *m = machine();
    *script_played = false;
    if (m->input_seq.load(std::memory_order_acquire) != seq) return false;
    if (m->backend == MACHINE_HEADLESS) {
        headless_poll();
        *script_played = true;
    }
    return m->input_seq.load(std::memory_order_acquire) == seq;
}

// True when the queue holds a key or input came that the program has not seen.
static bool machine_input_waiting(machine_state *m, uint32_t seq) {
    if (seq != machine_seen_seq) return true;
    machine_guard g;
    return m->key_head != m->key_tail;
}

static uint64_t machine_monotonic_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}

// True while process pid runs (a zombie has ended: the display is MONITOR's
// child, and MONITOR reaps only the programs it waits for).
static bool machine_process_alive(pid_t pid) {
    if (kill(pid, 0) != 0 && errno == ESRCH) return false;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    FILE *f = std::fopen(path, "r");
    if (!f) return false;
    char state = 0;
    int n = std::fscanf(f, "%*d (%*[^)]) %c", &state);
    std::fclose(f);
    return n != 1 || state != 'Z';
}

// The display went away while the program waits: nothing can come any more.
static void machine_check_display(machine_state *m) {
    if (m->backend != MACHINE_WINDOW) return;
    pid_t pid = m->display_pid;
    if (pid > 0 && !machine_process_alive(pid)) {
        std::fprintf(stderr, "karvo: the display has closed\n");
        std::exit(MACHINE_EXIT_NO_DISPLAY);
    }
}

bool machine_wait_input(int timeout_ms) {
    machine_state *m = machine();
    if (m->backend == MACHINE_HEADLESS) {
        if (machine_input_waiting(m, m->input_seq.load(std::memory_order_acquire))) return true;
        return headless_wait(timeout_ms);
    }
    uint64_t deadline = timeout_ms < 0 ? UINT64_MAX : machine_monotonic_ms() + timeout_ms;
    // While it waits, the program is idle: a test that drives the window
    // waits for that before it looks at the picture or sends the next key.
    struct idle_mark {
        machine_state *m;
        bool marked = false;
        void mark() {
            if (marked) return;
            marked = true;
            m->waiting.store(1);
            m->wait_seq.fetch_add(1);
        }
        ~idle_mark() {
            if (marked) m->waiting.store(0);
        }
    } idle{m};
    for (;;) {
        uint32_t seq = m->input_seq.load(std::memory_order_acquire);
        if (machine_input_waiting(m, seq)) return true;
        uint64_t now = machine_monotonic_ms();
        if (now >= deadline) return false;
        idle.mark();
        // Wake at least every 200 ms to see whether the display is still there.
        uint64_t slice = deadline - now < 200 ? deadline - now : 200;
        timespec ts{static_cast<time_t>(slice / 1000), static_cast<long>(slice % 1000) * 1000000};
        syscall(SYS_futex, reinterpret_cast<uint32_t *>(&m->input_seq), FUTEX_WAIT, seq, &ts,
                nullptr, 0);
        machine_check_display(m);
    }
}

void machine_detach_for_test() {
    if (!machine_mapped) return;
    machine_close();
    munmap(machine_mapped, sizeof(machine_state));
    if (machine_made_here) close(machine_mapped_fd);
    machine_mapped = nullptr;
    machine_mapped_fd = -1;
    machine_made_here = false;
    machine_seen_seq = 0;
    headless_forget_script();
}
