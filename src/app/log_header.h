// The log-header mode: a dated header appended to "Update.log" in the current directory.
#pragma once

// Appends 70 "=", the command line verbatim, the local date and time and 70 "-" to
// "Update.log"; writes nothing when the log cannot be opened. 1 when written, 0 otherwise.
int WriteLogHeader(const char16_t* commandLine);
