// The files a patch rebuilds, named once: the catalog the patch names, its temporary file and its
// lock, each as the log shows it (".\NAME.CAT", relative to the patch's folder) and as a full
// path that every file call takes. Nothing here or in its callers changes the working folder:
// the patch's folder is fixed here from the starting folder once, so that relative paths never
// depend on when they are used.
#pragma once

#include <string>

#include "foundation/strings.h"

struct PatchTarget {
    char16_t displayName[kMaxPath] = {};  // catalogName with the extension "CAT": what the log shows
    char16_t catalogPath[kMaxPath] = {};  // the old catalog, ".\NAME.CAT" (an own extension is kept)
    char16_t tempPath[kMaxPath] = {};     // the rebuilt catalog until it is complete, ".\NAME.TMP"
    char16_t lockPath[kMaxPath] = {};     // held by the one run at a time that uses tempPath, ".\NAME.LCK"
    char16_t fileName[kMaxPath] = {};     // catalogPath without its leading ".\"
    // The same files in the patch's folder as full paths (as catalogPath etc. while no folder is set).
    char16_t folder[kMaxPath] = {};
    char16_t catalogFile[kMaxPath] = {};
    char16_t tempFile[kMaxPath] = {};
    char16_t lockFile[kMaxPath] = {};
};

enum class PatchTargetCheck {
    kValid,
    kInvalidName,  // empty, ".", "..", or with a "\", "/" or ":": not a file in the patch's folder;
                   // or one Windows reads otherwise: ending in a dot or a space, a device name
    kOwnTempFile,  // the catalog path is the temporary path (catalogName NAME.TMP)
    kOwnLockFile,  // the catalog path is the lock's path (catalogName NAME.LCK)
};

// Fills target from catalogName without any check; the full paths lie in folder (a full path,
// or empty: then they are the relative ones).
void FormPatchTarget(const char16_t* catalogName, const char16_t* folder, PatchTarget& target);

// FormPatchTarget, then every check applying makes before it creates anything.
PatchTargetCheck ResolvePatchTarget(const char16_t* catalogName, const char16_t* folder, PatchTarget& target);

// The patch as the caller named it (either separator), as a full path: a relative one is taken
// from the current folder, read once here, its leading "." and ".." resolved. Cut to kMaxPath - 1
// units.
void PatchFullPath(const char16_t* patchPath, char16_t* out);

// The folder a patch (full path) lies in. At a root the "\" stays: "\update.pat" lies in "\" and
// "C:\update.pat" in "C:\" (plain "C:" would be the drive's current folder).
void PatchFolder(const char16_t* patchPath, char16_t* out);

// The name of the catalog a patch rebuilds, as applying forms it: catalogName with the
// extension "CAT" when it has none.
std::u16string PatchCatalogFileName(const std::u16string& catalogName);

// Where applying looks for the old catalog of a patch at patchPath (core form): the catalog
// path applying forms, taken in the patch's folder as written.
std::u16string PatchCatalogPath(const std::u16string& patchPath, const std::u16string& catalogName);
