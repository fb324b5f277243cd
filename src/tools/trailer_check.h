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

// Where CheckAgainstTrailer says what it finds.
class TrailerCheckSink {
public:
    virtual ~TrailerCheckSink() = default;
    // A stored file that is not the one the patch was made from (problem: "in DATA.CAT is not the
    // file this patch was made from"); the check goes on.
    virtual void EntryDiffers(int32_t record, const std::u16string& name, const std::u16string& problem) = 0;
    // Why applying would fail; the check ends.
    virtual void WouldFail(const std::u16string& reason) = 0;
};

// Reads the patch's records again and checks each stored file an Unchanged record copies, or a
// delta patch's Delta record is coded against (its data decoded, not written), from the open old
// catalog (display: its name in messages) against the trailer of a verifier whose
// Begin succeeded, and, when they all hold, where the records end and the rebuilt catalog of
// rebuiltSize bytes. Each entry that differs goes to sink.EntryDiffers; 1 when applying would pass
// every check, 0 after telling sink.WouldFail why. Without a trailer only the bytes after the records are
// checked. verified (may be null) is set to the count of stored files checked.
int CheckAgainstTrailer(const CliPath& patch, CatalogFile& catalog, const std::u16string& display,
                        PatchVerifier& verifier, int64_t rebuiltSize, TrailerCheckSink& sink, int32_t* verified);
