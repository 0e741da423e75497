// Throughput of the large store in each of its tiers, beside plain buffered file
// input and output of the same data: sequential writes and reads in 64-byte
// records, and random reads and writes of 64-byte records.
//
// The temporary files go to KARVOTMP, or to /tmp when it is not set.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "lib/bigstore.h"
#include "lib/xms.h"
#include "platform/conv_memory.h"
#include "platform/xms.h"

namespace {

// 4 MiB, or 65536 records of 64 bytes. It has to stay a multiple of the record size, or the last
// transfer of a sequential pass would run past the data.
constexpr int32_t bench_bytes = 4 << 20;  // data in one pass
constexpr int32_t bench_record = 64;      // bytes per transfer
// At 64 bytes each this moves 1 MiB, a quarter of the data, in one pass.
constexpr int bench_random_count = 16384; // random transfers in one pass

// The values are the benchmarks' arguments, and bench_tiers runs from the first to the last, so a
// new tier belongs between them.
enum bench_tier { TIER_MEMORY, TIER_EXTENDED, TIER_FILE, TIER_PLAIN_FILE };

// The fixed seed gives the same bytes on every run. They are made at the first call, which each
// benchmark makes before its timed loop.
const std::vector<uint8_t> &bench_data() {
    static std::vector<uint8_t> data = [] {
        std::vector<uint8_t> d(bench_bytes);
        std::mt19937 rng(1);
        for (auto &b : d) b = static_cast<uint8_t>(rng());
        return d;
    }();
    return data;
}

const std::vector<int32_t> &bench_offsets() {
    static std::vector<int32_t> offsets = [] {
        std::vector<int32_t> o(bench_random_count);
        std::mt19937 rng(2);
        // The highest index is 65535, so the highest offset is 4194240 and a whole record still
        // fits there. Offsets may repeat.
        std::uniform_int_distribution<int32_t> at(0, bench_bytes / bench_record - 1);
        for (auto &v : o) v = at(rng) * bench_record;
        return o;
    }();
    return offsets;
}

// The store laid out so that the whole data lies in one tier, and filled.
void bench_store_setup(bench_tier tier) {
    // The old store and memory state go first, then the budgets are set, and only then is extended
    // memory initialized, so that it starts under the new budget.
    bigstore_reset();
    xms_test_reset();
    // The extended tier gets 4096 + 64 = 4160 KB, the others none. Conventional memory gets 5 MiB
    // for the memory tier and 1 MiB otherwise, too little for the 4 MiB of data.
    xms_driver_set_budget_kb(tier == TIER_EXTENDED ? bench_bytes / 1024 + 64 : 0);
    conv_memory_set_budget(tier == TIER_MEMORY ? bench_bytes + (1 << 20) : 1 << 20);
    bigstore_init_xms();
    if (tier == TIER_MEMORY) bigstore_set_memory_part(0, 0);
    bigstore_write(bench_data().data(), bench_bytes);
    // Seeking writes out the staged bytes, so the filling is not charged to the first timed pass.
    bigstore_seek(0, 0);
}

// Plain buffered stdio on a file of the same data.
struct bench_plain {
    FILE *fp = nullptr;
    std::string path;
    bench_plain() {
        // KARVOTMP must be set by now, since a null pointer cannot make a string; main sees to
        // that.
        path = std::string(std::getenv("KARVOTMP")) + "/bench_plain.XXXXXX";
        // mkstemp writes the final name into path, which the destructor needs to remove the file.
        int fd = mkstemp(path.data());
        fp = fdopen(fd, "w+b");
        std::fwrite(bench_data().data(), 1, bench_bytes, fp);
        // Empties the stdio buffer before timing starts, as the closing seek does for the store.
        std::fflush(fp);
    }
    ~bench_plain() {
        std::fclose(fp);
        unlink(path.c_str());
    }
};

void BM_SequentialWrite(benchmark::State &state) {
    auto tier = static_cast<bench_tier>(state.range(0));
    const uint8_t *data = bench_data().data();
    if (tier == TIER_PLAIN_FILE) {
        bench_plain plain;
        for (auto _ : state) {
            std::fseek(plain.fp, 0, SEEK_SET);
            for (int32_t at = 0; at < bench_bytes; at += bench_record)
                std::fwrite(data + at, 1, bench_record, plain.fp);
            // Flushing inside the timed loop matches the seek that ends each pass over the store,
            // so both sides pay for handing over their last buffered bytes. Neither waits for the
            // disk.
            std::fflush(plain.fp);
        }
    } else {
        bench_store_setup(tier);
        for (auto _ : state) {
            bigstore_seek(0, 0);
            for (int32_t at = 0; at < bench_bytes; at += bench_record)
                bigstore_write(data + at, bench_record);
            bigstore_seek(0, 0);  // writes the staged bytes out
        }
        bigstore_reset();
    }
    state.SetBytesProcessed(state.iterations() * bench_bytes);
}

void BM_SequentialRead(benchmark::State &state) {
    auto tier = static_cast<bench_tier>(state.range(0));
    // Allocated before timing and overwritten by each pass; the comparison after the loop
    // therefore checks the last pass without adding to the measured time.
    std::vector<uint8_t> back(bench_bytes);
    if (tier == TIER_PLAIN_FILE) {
        bench_plain plain;
        for (auto _ : state) {
            // Besides rewinding, a seek is what C requires on an update stream between writing, as
            // the constructor did, and reading.
            std::fseek(plain.fp, 0, SEEK_SET);
            for (int32_t at = 0; at < bench_bytes; at += bench_record)
                if (std::fread(&back[at], 1, bench_record, plain.fp) != bench_record) std::abort();
            benchmark::DoNotOptimize(back.data());
        }
    } else {
        bench_store_setup(tier);
        for (auto _ : state) {
            bigstore_seek(0, 0);
            for (int32_t at = 0; at < bench_bytes; at += bench_record)
                if (bigstore_read(&back[at], bench_record) != bench_record) std::abort();
            benchmark::DoNotOptimize(back.data());
        }
        bigstore_reset();
    }
    if (back != bench_data()) state.SkipWithError("data read back differs");
    state.SetBytesProcessed(state.iterations() * bench_bytes);
}

void BM_RandomRead(benchmark::State &state) {
    auto tier = static_cast<bench_tier>(state.range(0));
    // One buffer serves all the reads. Only the length of each read is checked here, not the
    // contents, as a comparison would be timed too.
    uint8_t record[bench_record];
    const std::vector<int32_t> &offsets = bench_offsets();
    if (tier == TIER_PLAIN_FILE) {
        bench_plain plain;
        for (auto _ : state) {
            for (int32_t at : offsets) {
                std::fseek(plain.fp, at, SEEK_SET);
                if (std::fread(record, 1, bench_record, plain.fp) != bench_record) std::abort();
                benchmark::DoNotOptimize(record);
            }
        }
    } else {
        bench_store_setup(tier);
        for (auto _ : state) {
            for (int32_t at : offsets) {
                bigstore_seek(at, 0);
                // A short read ends the program, because the byte count reported below assumes
                // whole records.
                if (bigstore_read(record, bench_record) != bench_record) std::abort();
                benchmark::DoNotOptimize(record);
            }
        }
        bigstore_reset();
    }
    state.SetBytesProcessed(state.iterations() * bench_random_count * bench_record);
}

// Each record is written back to the offset it came from, so the contents and the size stay the
// same however often an offset repeats.
void BM_RandomWrite(benchmark::State &state) {
    auto tier = static_cast<bench_tier>(state.range(0));
    const uint8_t *data = bench_data().data();
    const std::vector<int32_t> &offsets = bench_offsets();
    if (tier == TIER_PLAIN_FILE) {
        bench_plain plain;
        for (auto _ : state) {
            for (int32_t at : offsets) {
                std::fseek(plain.fp, at, SEEK_SET);
                std::fwrite(data + at, 1, bench_record, plain.fp);
            }
            std::fflush(plain.fp);
        }
    } else {
        bench_store_setup(tier);
        for (auto _ : state) {
            for (int32_t at : offsets) {
                bigstore_seek(at, 0);
                bigstore_write(data + at, bench_record);
            }
            // Without this seek the last staged record could stay unwritten when the pass ends;
            // the plain file's flush has the same part.
            bigstore_seek(0, 0);
        }
        bigstore_reset();
    }
    state.SetBytesProcessed(state.iterations() * bench_random_count * bench_record);
}

// Apply calls this once for each benchmark. Each argument becomes a separate run, which reads it
// back through state.range(0).
void bench_tiers(benchmark::internal::Benchmark *b) {
    b->ArgName("tier");  // 0 memory, 1 extended, 2 file, 3 plain buffered file
    for (int t = TIER_MEMORY; t <= TIER_PLAIN_FILE; t++) b->Arg(t);
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_SequentialWrite)->Apply(bench_tiers);
BENCHMARK(BM_SequentialRead)->Apply(bench_tiers);
BENCHMARK(BM_RandomRead)->Apply(bench_tiers);
BENCHMARK(BM_RandomWrite)->Apply(bench_tiers);

}  // namespace

int main(int argc, char **argv) {
    // The final 0 keeps a value the user has set. This has to come before the benchmarks run, as
    // bench_plain reads the variable.
    setenv("KARVOTMP", "/tmp", 0);
    benchmark::Initialize(&argc, argv);
    // Initialize has taken out the library's own options, so whatever is left is unknown and ends
    // the program with status 1 before anything is measured.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
