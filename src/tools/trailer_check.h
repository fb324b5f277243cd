// What check reads of a patch's verification trailer, as applying checks it, without writing:
// the trailer and the patch's bytes before anything else, and then every stored file an Unchanged
// record copies and the catalog the records rebuild.
#pragma once

#include <cstdint>
#include <string>

#include "patch/patch_verifier.h"
#include "tools/cli_output.h"

class CatalogFile;

// Why applying would fail a verification check, as check says it; empty for kNone and
// kSourceDiffers (check names each such entry instead).
std::u16string VerifyFailureText(const PatchVerifier& verifier, const std::u16string& catalogDisplay);

// Reads the patch's records again and checks each stored file an Unchanged record copies, or a
// delta patch's Delta record is coded against (its data decoded, not written), from the open old
// catalog (display: its name in messages) against the trailer of a verifier whose
// Begin succeeded, and, when they all hold, where the records end and the rebuilt catalog of
// rebuiltSize bytes. Each entry that differs gets its own line on stderr ("record 3: MAPS\M.DAT
// in DATA.CAT is not the file this patch was made from"). 1 when applying would pass every
// check; 0 after saying why on stderr. Without a trailer only the bytes after the records are
// checked. verified (may be null) is set to the count of stored files checked.
int CheckAgainstTrailer(const CliPath& patch, CatalogFile& catalog, const std::u16string& display,
                        PatchVerifier& verifier, int64_t rebuiltSize, int32_t* verified);
