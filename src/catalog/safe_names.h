// Whether a stored name may be written under an extraction folder: it must stay inside it.
#pragma once

#include <string>

// 1 when name is a relative path whose every component is an ordinary name. Refused, with why
// in reason: an empty name; a leading separator (absolute); a drive or any ":" (also a Windows
// stream); an empty component; a component of dots and spaces alone with two or more dots (".."
// and what Windows reads as ".."); control characters; a component ending in a dot or a space
// other than "." (Windows drops them, so "trail." would be written as "trail"); a Windows device
// name in any component, with or without an extension (NUL.TXT, sub\AUX, COM1.TXT). The rules
// are the same on every system, since a catalog made on one is extracted on another. Both "\"
// and "/" count as separators, since "/" is one on POSIX.
int IsSafeStoredName(const std::u16string& name, std::u16string& reason);
