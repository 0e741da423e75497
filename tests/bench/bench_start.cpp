// Start-up benchmark: runs each given command RUNS times, in turn with the
// yardstick (the first command), and prints for each the median of the
// paired wall-time ratios command / yardstick and the medians of both.
//   bench_start RUNS YARDSTICK -- NAME [--block FILE] [--fresh SRC DST] CMD ARG...
//               [-- ...]...
// Each command runs with its standard streams on /dev/null, in the current
// folder and environment; one that does not end with code 0 or 97 (a
// headless script that has run out) stops the benchmark. With --block, a
// fresh copy of the block file FILE (FILE.run, made before the clock starts)
// is open as descriptor 3, as a program run alone wants it. With --fresh, SRC
// is copied over DST before the clock starts, so that every run (the warm-up
// too) finds the same input and does the same work.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

extern char **environ;

struct bench_command {
    std::string name;
    std::string block;               // the block file, empty for none
    std::string fresh_from, fresh_to;  // the input copied before each run, empty for none
    std::vector<char *> argv;        // null-terminated
};

// Copies the file from to the file to; false when it cannot.
static bool bench_copy(const std::string &from, const std::string &to) {
    FILE *in = std::fopen(from.c_str(), "rb");
    FILE *out = in ? std::fopen(to.c_str(), "wb") : nullptr;
    bool ok = in && out;
    char buf[4096];
    size_t n;
    while (ok && (n = std::fread(buf, 1, sizeof buf, in)) > 0) ok = std::fwrite(buf, 1, n, out) == n;
    if (in) std::fclose(in);
    if (out && std::fclose(out) != 0) ok = false;
    return ok;
}

// Seconds one run of argv takes, from spawn to reaping; -1 on a failed run.
static double bench_run(const std::vector<char *> &argv, const std::string &block = "",
                        const std::string &fresh_from = "", const std::string &fresh_to = "") {
    if (!fresh_from.empty() && !bench_copy(fresh_from, fresh_to)) return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    for (int fd = 0; fd <= 2; fd++)
        posix_spawn_file_actions_addopen(&fa, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    std::string run_block = block + ".run";
    if (!block.empty()) {
        if (!bench_copy(block, run_block)) return -1;
        posix_spawn_file_actions_addopen(&fa, 3, run_block.c_str(), O_RDWR, 0);
    }
    timespec t0, t1;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    pid_t pid;
    int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    clock_gettime(CLOCK_MONOTONIC, &t1);
    if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 97)) {
        std::fprintf(stderr, "bench_start: %s: status %d\n", argv[0], status);
        return -1;
    }
    return static_cast<double>(t1.tv_sec - t0.tv_sec) + (t1.tv_nsec - t0.tv_nsec) * 1e-9;
}

static double bench_median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int main(int argc, char **argv) {
    if (argc < 6 || std::strcmp(argv[3], "--") != 0) {
        std::fprintf(stderr, "usage: bench_start RUNS YARDSTICK -- NAME CMD ARG... [-- ...]\n");
        return 2;
    }
    int runs = std::atoi(argv[1]);
    if (runs < 1) runs = 1;
    std::vector<char *> yard = {argv[2], nullptr};
    std::vector<bench_command> cmds;
    for (int i = 3; i < argc; i++) {
        if (std::strcmp(argv[i], "--") == 0) {
            if (i + 2 >= argc) break;
            cmds.push_back({argv[i + 1], "", "", "", {}});
            i++;
            if (i + 2 < argc && std::strcmp(argv[i + 1], "--block") == 0) {
                cmds.back().block = argv[i + 2];
                i += 2;
            }
            if (i + 3 < argc && std::strcmp(argv[i + 1], "--fresh") == 0) {
                cmds.back().fresh_from = argv[i + 2];
                cmds.back().fresh_to = argv[i + 3];
                i += 3;
            }
            continue;
        }
        cmds.back().argv.push_back(argv[i]);
    }
    std::printf("%-12s %8s %10s %10s\n", "program", "ratio", "ms", "bare ms");
    for (bench_command &c : cmds) {
        c.argv.push_back(nullptr);
        std::vector<double> ratio, a, b;
        for (int r = -1; r < runs; r++) {  // one warm-up run of each first
            double ta = bench_run(c.argv, c.block, c.fresh_from, c.fresh_to);
            double tb = bench_run(yard);
            if (ta < 0 || tb < 0) {
                std::fprintf(stderr, "bench_start: %s failed\n", c.name.c_str());
                return 1;
            }
            if (r < 0) continue;
            ratio.push_back(ta / tb);
            a.push_back(ta);
            b.push_back(tb);
        }
        std::printf("%-12s %8.2f %10.2f %10.2f\n", c.name.c_str(), bench_median(ratio),
                    bench_median(a) * 1e3, bench_median(b) * 1e3);
    }
    return 0;
}
