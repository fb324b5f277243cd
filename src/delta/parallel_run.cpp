#include "delta/parallel_run.h"

#include <exception>
#include <thread>
#include <vector>

void RunInParallel(int64_t count, const std::function<void(int64_t)>& code) {
    std::vector<std::thread> workers;
    try {
        for (int64_t i = 1; i < count; ++i) workers.emplace_back(code, i);
    } catch (const std::exception&) {
        // Fewer threads than asked for: the work that got none runs on this one.
    }
    for (int64_t i = static_cast<int64_t>(workers.size()) + 1; i < count; ++i) code(i);
    if (count > 0) code(0);
    for (std::thread& worker : workers) worker.join();
}
