// Applying a patch: the catalog the patch names is rebuilt beside the patch from the old catalog
// there and the patch's records, and put in the old catalog's place in one step only when every
// record has been processed. The outcome is appended to a log.
#pragma once

#include <string>

struct TrustedKeys;

// Why an application failed, for callers that say it elsewhere too (the command line).
struct ApplyOutcome {
    std::u16string problem;  // the log's error line in words, "" after a success
    std::u16string reason;   // the system's reason for it, or ""
};

// Applies patchPath; logPath may be empty (no log). Returns 1 when the rebuilt catalog replaced
// the old one, or the old catalog already is the one a verified patch rebuilds; 0 otherwise. On
// failure the old catalog is as it was and no temporary file is left. The log is what tells an
// updater whether the update worked: when a line does not reach an open log before the replace,
// the run fails and the old catalog stays. The working directory is
// never changed. When trusted is given and holds any key, a patch whose signature
// (patch_signature.h) is not one of those keys' that holds is refused before anything is read
// from it or created. outcome (may be null) receives the first problem. echo, when given,
// receives each text the log is given, as it is given ("\n" line ends), whether or not there is
// a log file: for a caller that shows the log as the run goes.
using ApplyLogEcho = void (*)(const char16_t* text);
int ApplyPatchFile(const char16_t* patchPath, const char16_t* logPath, const TrustedKeys* trusted = nullptr,
                   ApplyOutcome* outcome = nullptr, ApplyLogEcho echo = nullptr);
