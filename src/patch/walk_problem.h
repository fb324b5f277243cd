// Why applying a patch (or checking it) fails, as a value: what failed, the record and the
// stored name it concerns, the patch's damage or the verification check, and the system's error
// of the call that failed. One table (ProblemText) turns it into words, for the log and for the
// command line alike.
#pragma once

#include <cstdint>
#include <string>

#include "patch/patch_file.h"
#include "patch/patch_signature.h"
#include "patch/patch_target.h"
#include "patch/patch_verifier.h"

enum class WalkFailure {
    kFolder,              // the patch's folder is not there
    kSignature,           // trusted keys are given, and the patch's signature is not one that holds
    kPatch,               // the patch's bytes (patch holds the damage)
    kVerify,              // a check against the verification trailer (verify, detail)
    kInvalidName,         // the catalog name is not a file of the patch's folder (name)
    kOwnTempFile,         // the catalog would be its own temporary file
    kOwnLockFile,         // the catalog would be its own lock file
    kTooManyRecords,      // more records than a catalog holds entries (value)
    kLockBusy,            // another run holds the catalog's lock
    kLockOpen,            // the lock file cannot be opened
    kCatalogMissing,      // no old catalog
    kCatalogTooLarge,     // the old catalog is beyond the 32-bit limit
    kNotACatalog,         // the old file does not open as a catalog (detail: why)
    kTempInTheWay,        // something that is no plain file of its own stands at the temporary name
    kTempOpen,            // the temporary file cannot be created
    kRebuiltTooLarge,     // the rebuilt catalog would be beyond the 32-bit limit, or beyond the
                          // size a delta patch promises (value: the limit)
    kRebuiltShort,        // a compact patch's records rebuild fewer bytes than its exact
                          // destinationSize (value: that size)
    kFind,                // an old stored file is not in the old catalog (name)
    kOpenEntry,           // it cannot be opened (name)
    kReadEntry,           // it is cut short or cannot be read (name)
    kReadPatchData,       // a record's data is cut short in the patch (name)
    kDeltaDamaged,        // a delta record's data is damaged (name)
    kOldDiffers,          // an old stored file is not the one the patch was made from (name)
    kOldCatalogDiffers,   // a verified compact patch does not rebuild from the old catalog: its
                          // bytes being right, the old catalog is not the one it was made from
                          // (name: the entry that showed it, when the old catalog holds one of
                          // its name, or none)
    kWrite,               // the rebuilt catalog cannot be written (name)
    kNoMemory,            // buffers cannot be allocated
    kReplace,             // the rebuilt catalog cannot be put in the old one's place
    kLogWrite,            // a line did not reach the log before the replace (name: the log)
};

struct WalkProblem {
    WalkFailure what = WalkFailure::kPatch;
    int32_t record = -1;     // the record at fault, or -1
    std::u16string name;     // the stored name, or the catalog name for kInvalidName
    int64_t value = 0;       // kTooManyRecords: the count; kRebuiltTooLarge: the limit
    PatchProblem patch;      // kPatch
    VerifyFailure verify = VerifyFailure::kNone;  // kVerify
    SignatureResult signature;                   // kSignature
    std::u16string detail;   // kVerify: the trailer's damage; kNotACatalog: why
    int error = 0;           // the system's error (a PlatError) of the call that failed, or 0
};

// The names a problem's words use: the patch as its user named it, and the target it rebuilds.
struct ProblemNames {
    const char16_t* patch;
    const PatchTarget& target;
};

// The problem in words, without the log's "Error! " and final "!": "unable to Find A.TXT in
// DATA.CAT", "catalog .\DATA.CAT not found".
std::u16string ProblemText(const WalkProblem& problem, const ProblemNames& names);

// 0 for the one problem whose log line does not end (an unknown record code: the failure ending
// continues it), 1 otherwise.
int ProblemEndsLine(const WalkProblem& problem);

// 1 when the problem is about one stored file, which problem.name names (a lookup, a read, or a
// file that is not the one the patch was made from).
int ProblemIsAboutStoredFile(const WalkProblem& problem);

// The system's reason in words ("no space left on the device"), or "" when there is none worth
// saying: none recorded, or an answer that only existence checks give on the way.
std::u16string ProblemReason(const WalkProblem& problem);
