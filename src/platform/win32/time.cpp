// Local time and the multimedia timer on Windows.
#include <windows.h>
#include <mmsystem.h>

#include "platform/clock_seam.h"
#include "platform/platform.h"

void PlatGetLocalTime(PlatLocalTime* out) {
    // When FixedLocalTime supplies the time, its values stand and the system clock is not read.
    // The null test comes first, so it never receives a null pointer.
    if (!out || plat::FixedLocalTime(out)) return;
    SYSTEMTIME st;
    GetLocalTime(&st);
    out->year = st.wYear;
    out->month = st.wMonth;
    out->day = st.wDay;
    out->hour = st.wHour;
    out->minute = st.wMinute;
    out->second = st.wSecond;
    out->milliseconds = st.wMilliseconds;
    out->dayOfWeek = st.wDayOfWeek;
}

// The millisecond count wraps to 0 after 2^32, about 49.7 days, so compare two readings by
// unsigned subtraction.
uint32_t PlatTickCount() { return timeGetTime(); }

int PlatTimerCaps(uint32_t* minPeriod, uint32_t* maxPeriod) {
    TIMECAPS caps;
    if (timeGetDevCaps(&caps, sizeof caps) != TIMERR_NOERROR) return 0;
    if (minPeriod) *minPeriod = caps.wPeriodMin;
    if (maxPeriod) *maxPeriod = caps.wPeriodMax;
    return 1;
}

int PlatTimerBeginPeriod(uint32_t period) { return timeBeginPeriod(period) == TIMERR_NOERROR ? 1 : 0; }

// Each successful PlatTimerBeginPeriod needs one call here with the same period.
int PlatTimerEndPeriod(uint32_t period) { return timeEndPeriod(period) == TIMERR_NOERROR ? 1 : 0; }
