// bench_match OLD NEW [BLOCK_MIB]: sorts the suffixes of the file OLD, then cuts the file NEW into
// blocks (8 MiB unless told) and scans each against them on one thread, as the delta coder does.
// Prints the seconds of each phase, the steps found and a digest of them, so that two builds can
// be compared for speed and for the same steps.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "delta/match_scan.h"
#include "delta/suffix_index.h"

namespace {

std::vector<unsigned char> ReadFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// FNV-1a over the numbers of every step, in order.
void Mix(uint64_t& digest, int64_t value) {
    for (int i = 0; i < 8; ++i) {
        digest ^= static_cast<uint64_t>(value >> (8 * i)) & 0xff;
        digest *= 1099511628211ull;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_match OLD NEW [BLOCK_MIB]\n");
        return 2;
    }
    const std::vector<unsigned char> oldBytes = ReadFile(argv[1]);
    const std::vector<unsigned char> newBytes = ReadFile(argv[2]);
    const int64_t block = (argc > 3 ? std::atoll(argv[3]) : 8) << 20;
    if (oldBytes.empty() || newBytes.empty() || block <= 0) {
        std::fprintf(stderr, "bench_match: empty input or bad block size\n");
        return 2;
    }

    auto start = std::chrono::steady_clock::now();
    SuffixIndex index;
    if (!index.Build(oldBytes.data(), static_cast<int64_t>(oldBytes.size()))) {
        std::fprintf(stderr, "bench_match: the suffix sort failed\n");
        return 1;
    }
    const double sortSeconds = SecondsSince(start);

    start = std::chrono::steady_clock::now();
    uint64_t digest = 14695981039346656037ull;
    int64_t steps = 0, diffBytes = 0;
    const int64_t newSize = static_cast<int64_t>(newBytes.size());
    for (int64_t offset = 0; offset < newSize; offset += block) {
        const int64_t size = newSize - offset < block ? newSize - offset : block;
        ScanMatches(index, newBytes.data() + offset, size, [&](const MatchStep& step, int64_t newOffset, int64_t oldOffset) {
            ++steps;
            diffBytes += step.diffLength;
            for (const int64_t value : {step.diffLength, step.extraLength, step.seek, newOffset, oldOffset})
                Mix(digest, value);
        });
    }
    const double scanSeconds = SecondsSince(start);
    std::printf("sort %.3f s, scan %.3f s, %lld steps, %lld difference bytes, digest %016llx\n", sortSeconds,
                scanSeconds, static_cast<long long>(steps), static_cast<long long>(diffBytes),
                static_cast<unsigned long long>(digest));
    return 0;
}
