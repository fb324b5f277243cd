// Inside the platform layer: the checkpoint every file-system call of a half passes, and the
// calling thread's last error. Each half's os_calls.cpp is the only caller.
#pragma once

#include "platform/platform.h"

namespace plat {

// Counts a call of kind call (a PlatCall) and tells the observer; returns the PlatError the
// call must fail with when a fault is due, kPlatErrNone when the call is to be made.
int CheckCall(int call);

// The same, with what the call is about for the detail observer.
int CheckCall(const PlatCallDetail& detail);

// Records error (a PlatError) as the calling thread's last error.
void RecordError(int error);

}  // namespace plat
