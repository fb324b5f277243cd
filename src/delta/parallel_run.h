// Running a count of independent pieces of work on threads, for the coders and stream packing.
#pragma once

#include <cstdint>
#include <functional>

// Runs code(i) for i in [0, count) on up to count threads; the calling thread takes a share.
void RunInParallel(int64_t count, const std::function<void(int64_t)>& code);
