// Collects the debug channel's texts while the object lives.
#pragma once

#include <string>
#include <vector>

class DebugCapture {
public:
    DebugCapture();
    ~DebugCapture();
    DebugCapture(const DebugCapture&) = delete;
    DebugCapture& operator=(const DebugCapture&) = delete;

    // Every text since construction (or the last Clear), in order.
    const std::vector<std::u16string>& texts() const;
    // 1 when some text equals message exactly.
    bool Saw(const std::u16string& message) const;
    void Clear();
};
