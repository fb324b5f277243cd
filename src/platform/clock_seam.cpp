// The fixed local time of the test seam; shared by both halves.
#include "platform/clock_seam.h"

#include <mutex>

#include "platform/platform.h"

namespace {

std::mutex g_lock;
bool g_fixed = false;
PlatLocalTime g_time;

}  // namespace

namespace plat {

bool FixedLocalTime(PlatLocalTime* time) {
    std::lock_guard<std::mutex> hold(g_lock);
    if (!g_fixed) return false;
    *time = g_time;
    return true;
}

}  // namespace plat

void PlatSetFixedLocalTime(const PlatLocalTime* time) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_fixed = time != nullptr;
    if (time) g_time = *time;
}
