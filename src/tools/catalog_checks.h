// The checks create and update-diff make before calling the core, so that a refusal names
// its file and its reason (the core itself only reports through its report and its result).
#pragma once

#include "tools/cli_output.h"

// Both open as catalogs. With forPatch, the destination must also be a Unicode-layout catalog
// with at least one entry, laid out as a patch rebuilds it byte for byte (rebuild_layout.h).
// Prints the first refusal.
int CheckCatalogPair(const CliPath& source, const CliPath& destination, bool forPatch = true);

// An output file: a path short enough for the core, not a folder, in a folder that exists.
int CheckOutputPath(const CliPath& path);
