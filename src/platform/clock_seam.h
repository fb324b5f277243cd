// Inside the platform layer: the fixed local time a test may set. Each half's PlatGetLocalTime
// asks here first.
#pragma once

struct PlatLocalTime;

namespace plat {

// Copies the fixed time into time and returns true while one is set; false otherwise.
bool FixedLocalTime(PlatLocalTime* time);

}  // namespace plat
