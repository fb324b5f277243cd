// The names Windows does not take as written: device names and names it trims. The rules hold
// on every system, since a catalog or a patch made on one is used on another.
#pragma once

// 1 when Windows opens a device for this name component whatever extension follows and
// whatever folder it stands in ("NUL.TXT", "aux", "Com1 .log", "LPT9"): the part before the
// first dot, trailing spaces dropped, compared without ASCII case, is CON, PRN, AUX, NUL,
// CONIN$, CONOUT$, or COM or LPT and one digit (also the superscripts 1, 2 and 3).
int IsWindowsDeviceName(const char16_t* component);

// 1 when Windows would drop the end of this name component: it ends in a dot or a space, so
// "trail." and "trail " name the file "trail". "." alone (the folder itself) and "" are not.
int EndsInDotOrSpace(const char16_t* component);
