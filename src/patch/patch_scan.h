// A whole patch summed up for the commands that describe one (create's summary, info), read
// through PatchFile: the preamble's fields and every record, with each
// size and count checked against the file before it is used. A damaged patch is described by
// the field and the byte offset where it stops making sense.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "patch/patch_format.h"

// The preamble and the totals of the records.
struct PatchSummary {
    std::u16string magic;      // the tag as text, up to its first NUL
    uint16_t version = 0;
    uint16_t reserved = 0;
    int32_t fileCount = 0;
    int32_t extensionCount = 0;
    int32_t dataSize = 0;
    std::u16string catalogName;
    int32_t destinationSize = 0;
    int32_t directoryLength = 0;

    int32_t unchanged = 0;
    int32_t changed = 0;        // Changed and Delta records
    int32_t deltas = 0;         // of those, Delta records (delta patches)
    int32_t shared = 0;
    int64_t changedBytes = 0;   // the entries the Changed and Delta records rebuild
    int64_t fileSize = 0;       // the patch file's length
    int64_t trailingBytes = 0;  // bytes after the last record (a verification trailer, or ignored)
    // A compact delta patch: its directory, and so its records, can be read only against the old
    // catalog; the scan stops after the preamble, and the record totals above stay 0.
    bool recordsNeedOldCatalog = false;
    int32_t oldDirectoryLength = 0;
};

// One record as the scan meets it.
struct PatchRecord {
    int32_t index = 0;
    int64_t offset = 0;  // of its code
    PatchRecordCode code = PatchRecordCode::Unchanged;
    std::u16string name;  // Unchanged, Delta: the stored name it asks for
    int32_t size = 0;     // Changed, Delta: the bytes of the entry it rebuilds
    int32_t oldSize = -1; // Delta: the size of the old entry it is coded against
};

// Called for each record.
using PatchRecordVisitor = std::function<void(const PatchRecord&)>;

// Reads the patch at path (core form). 1 when the tag is "PAT" or a delta patch's (any case, as
// applying takes them) and every record is whole (a compact patch: its preamble is whole); 0 with error naming what is wrong,
// e.g. "record 3 at byte 1200: unknown record code 7". A patch of more records than a catalog
// holds entries is refused before its records are read, so that what a caller keeps of each
// record stays bounded. The summary holds what was read before a failure.
int ScanPatch(const char16_t* path, PatchSummary& summary, std::u16string& error,
              const PatchRecordVisitor& onRecord = {});
