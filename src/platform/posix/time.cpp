// Local time and the millisecond clock on POSIX.
#include <sys/time.h>
#include <time.h>

#include "platform/clock_seam.h"
#include "platform/platform.h"

void PlatGetLocalTime(PlatLocalTime* out) {
    // When FixedLocalTime returns true the system clock is not read, and the fields stay as that
    // call left them.
    if (!out || plat::FixedLocalTime(out)) return;
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    time_t seconds = tv.tv_sec;
    struct tm local;
    localtime_r(&seconds, &local);
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 become 2024 and 1; tm_wday already
    // counts from Sunday as 0.
    out->year = local.tm_year + 1900;
    out->month = local.tm_mon + 1;
    out->day = local.tm_mday;
    out->hour = local.tm_hour;
    out->minute = local.tm_min;
    out->second = local.tm_sec;
    out->milliseconds = static_cast<int>(tv.tv_usec / 1000);
    out->dayOfWeek = local.tm_wday;
}

uint32_t PlatTickCount() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    // The count wraps to 0 after 2^32 ms, about 49.7 days, so intervals must be taken by unsigned
    // 32-bit subtraction.
    return static_cast<uint32_t>(ms);
}

// A monotonic clock has millisecond resolution already; periods are accepted and change nothing.
int PlatTimerCaps(uint32_t* minPeriod, uint32_t* maxPeriod) {
    if (minPeriod) *minPeriod = 1;
    if (maxPeriod) *maxPeriod = 1000000;
    return 1;
}

// Only a period of 0 is refused; nothing is stored, so begin and end calls need no pairing here.
int PlatTimerBeginPeriod(uint32_t period) { return period >= 1 ? 1 : 0; }

int PlatTimerEndPeriod(uint32_t period) { return period >= 1 ? 1 : 0; }
