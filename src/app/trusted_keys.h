// The keys an updater trusts, from its option file: every key of the section whose name begins
// with "TrustedKey" (TrustedKey, TrustedKey2, TrustedKeyNext, ...), each value a public key as 64
// hexadecimal digits; an empty value sets no key. Several keys let a publisher move to a new key while the old one still
// holds.
#pragma once

#include "patch/signing_key.h"

class OptionIniFile;

// Adds the trusted keys of section in file to keys (a value that is no public key is kept as
// invalid, so that a mistyped key refuses patches rather than trusting fewer keys than meant).
void ReadTrustedKeys(OptionIniFile& file, const char16_t* section, TrustedKeys& keys);
