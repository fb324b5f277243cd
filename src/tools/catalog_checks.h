// The checks create and update-diff make before calling the core, so that a refusal names
// its file and its reason (the core itself only reports through its report and its result).
#pragma once

#include "patch/patch_create.h"
#include "tools/cli_output.h"

// Both open as catalogs. With forPatch, the destination must also be a Unicode-layout catalog
// with at least one entry, laid out as a patch rebuilds it byte for byte (rebuild_layout.h).
// Prints the first refusal.
int CheckCatalogPair(const CliPath& source, const CliPath& destination, bool forPatch = true);

// An output file: a path short enough for the core, not a folder, in a folder that exists.
int CheckOutputPath(const CliPath& path);

// After a run that was given a diff list: 1 when the list is in place (or none was asked for);
// otherwise prints why the list was not written, that the old list is kept, and returns 0.
int CheckDiffListWritten(const CliPath& list, DiffListResult result);
