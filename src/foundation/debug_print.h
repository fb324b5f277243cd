// The debug channel: every diagnostic text of the framework and the services goes here. In the
// shipped program nothing listens, so a text is neither formatted nor written anywhere and a
// report never changes behaviour. Tests attach a sink to read the texts.
#pragma once

#include "foundation/format.h"

// Receives each formatted text with its level (0 for DebugPrint).
using DebugSink = void (*)(int level, const char16_t* text);

// Attaches a sink, or detaches it with null (the default). Returns the sink attached before.
DebugSink SetDebugSink(DebugSink sink);

// The attached sink, or null.
DebugSink CurrentDebugSink();

template <class... Args>
void DebugPrintLevel(int level, const char16_t* format, const Args&... args) {
    if (DebugSink sink = CurrentDebugSink()) sink(level, FormatString(format, args...).c_str());
}

template <class... Args>
void DebugPrint(const char16_t* format, const Args&... args) {
    DebugPrintLevel(0, format, args...);
}
