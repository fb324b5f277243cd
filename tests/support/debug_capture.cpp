/*
 * Installs a debug sink that appends each text to one list. List and sink are shared by all
 * instances, so only one DebugCapture may live at a time: a second would empty the first one's
 * texts and, once destroyed, end its collecting.
 */
#include "support/debug_capture.h"

#include <algorithm>

#include "foundation/debug_print.h"

namespace {

std::vector<std::u16string> g_texts;

void Collect(int, const char16_t* text) { g_texts.push_back(text); }

}  // namespace

DebugCapture::DebugCapture() {
    g_texts.clear();
    SetDebugSink(Collect);
}

DebugCapture::~DebugCapture() { SetDebugSink(nullptr); }

// Refers to the live list, so texts that arrive later appear in it and Clear empties it.
const std::vector<std::u16string>& DebugCapture::texts() const { return g_texts; }

bool DebugCapture::Saw(const std::u16string& message) const {
    return std::find(g_texts.begin(), g_texts.end(), message) != g_texts.end();
}

void DebugCapture::Clear() { g_texts.clear(); }
