// The debug system ("DBG"): the service side of the debug channel. The channel itself is
// DebugPrint / DebugPrintLevel (foundation/debug_print.h); in the shipped program nothing listens
// and no file is ever opened. The service keeps the state a writing configuration would need: an
// output file name, a level, an open flag and a stream.
#pragma once

#include <cstdint>
#include <cstdio>

#include "foundation/strings.h"
#include "framework/lock.h"

// The virtual operations in their fixed slot order.
class dbgIDebugClass {
public:
    virtual void dbgReserved0() = 0;
    virtual void dbgReserved1(uintptr_t, uintptr_t, uintptr_t, uintptr_t) = 0;
    virtual void dbgReserved2(uintptr_t, uintptr_t, uintptr_t) = 0;
    virtual void dbgSetLevel(int level) = 0;
    virtual void dbgReserved4(uintptr_t) = 0;
};

class dbgDebugClass : public dbgIDebugClass {
public:
    dbgDebugClass() = default;
    dbgDebugClass(const dbgDebugClass&) = delete;
    dbgDebugClass& operator=(const dbgDebugClass&) = delete;
    ~dbgDebugClass() { dbgExit(); }

    void dbgReserved0() override {}
    void dbgReserved1(uintptr_t, uintptr_t, uintptr_t, uintptr_t) override {}
    void dbgReserved2(uintptr_t, uintptr_t, uintptr_t) override {}
    void dbgSetLevel(int level) override;
    void dbgReserved4(uintptr_t) override {}

    // Resets the state: level 4, no file name, no stream, not open. The name given is not kept,
    // since nothing is written.
    void dbgInit(const char16_t* fileName);
    // Closes the stream when one is open; clears the open flag.
    void dbgExit();

    int level() const { return level_; }
    int isOpen() const { return open_; }
    const char16_t* fileName() const { return fileName_; }

private:
    int open_ = 0;
    FILE* output_ = nullptr;
    char16_t fileName_[kMaxPath] = {};
    int level_ = 4;
    RecursiveLock lock_;
};
