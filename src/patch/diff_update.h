// Updating the diff list alone: the names of every destination catalog entry that differs from
// the source catalog, and every name the existing diff list forces, with the comparison of
// patch creation. No patch and no report are written.
#pragma once

#include "patch/patch_create.h"

// Rewrites the diff list at diffPath from the two catalogs. 1 when every destination entry was
// compared, 0 otherwise. The new list takes the old one's place only on success; after a
// failure, or when the catalogs do not open, the diff list is as it was. A list that cannot be
// written does not change the result; diffResult (when not null) receives what became of it.
int UpdateDiffFile(const char16_t* sourcePath, const char16_t* destinationPath, const char16_t* diffPath,
                   DiffListResult* diffResult = nullptr);
