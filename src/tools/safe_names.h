// Whether a stored name may be written under an extraction folder: it must stay inside it.
#pragma once

#include <string>

// 1 when name is a relative path whose every component is an ordinary name. Refused, with why
// in reason: an empty name; a leading separator (absolute); a drive or any ":" (also a Windows
// stream); an empty component; a component of dots and spaces alone with two or more dots (".."
// and what Windows reads as ".."); control characters. Both "\" and "/" count as separators,
// since "/" is one on POSIX.
int IsSafeStoredName(const std::u16string& name, std::u16string& reason);
