/*
 * Keeps the attached sink in one atomic pointer, swapped and read without a mutex.
 */
#include "foundation/debug_print.h"

#include <atomic>

namespace {

std::atomic<DebugSink> g_sink{nullptr};

}  // namespace

DebugSink SetDebugSink(DebugSink sink) { return g_sink.exchange(sink); }

DebugSink CurrentDebugSink() { return g_sink.load(std::memory_order_relaxed); }
