/*
 * Resets the debug service's state, changes its level under the lock and closes the stream if one
 * is open.
 */
#include "framework/debug_system.h"

void dbgDebugClass::dbgSetLevel(int level) {
    LockHold hold(lock_);
    level_ = level;
}

void dbgDebugClass::dbgInit(const char16_t*) {
    level_ = 4;
    StrClear(fileName_);
    output_ = nullptr;
    open_ = 0;
}

void dbgDebugClass::dbgExit() {
    LockHold hold(lock_);
    if (open_ && output_) {
        fclose(output_);
        output_ = nullptr;
    }
    open_ = 0;
}
