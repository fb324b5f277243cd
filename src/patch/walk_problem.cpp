/*
 * Turns a failed patch run, held as a WalkProblem, into the words a user reads, and answers
 * questions about how those words are to be used. ProblemText is the way in: it escapes the names
 * first, then picks a sentence by the kind of failure, passing patch damage to DamageText,
 * verification failures to VerifyText and signature failures to SignatureProblemText. The system's
 * error is not part of that sentence; ProblemReason gives it separately. No state is kept between
 * calls, so each answer depends on the problem and names passed in, apart from the lock file's
 * owner, which is looked up while the text is made.
 */
#include "patch/walk_problem.h"

#include "catalog/catalog_format.h"
#include "foundation/format.h"
#include "foundation/name_text.h"
#include "platform/platform.h"

namespace {

// Expects name to be escaped already, as ProblemText does before the call; passing the raw stored
// name would let it break a line. problem.value is read only for the damages that have a number to
// show: with kFileCount, value -1 and patch P, the text is "invalid file count -1 in P".
std::u16string DamageText(const PatchProblem& problem, const ProblemNames& names, const std::u16string& name) {
    switch (problem.damage) {
        case PatchDamage::kCannotOpen:
            return FormatString(u"unable to open patch %s", names.patch);
        case PatchDamage::kHeaderShort:
            return FormatString(u"%s is too short for a patch", names.patch);
        case PatchDamage::kNotAPatch:
            return FormatString(u"%s is not a patch", names.patch);
        case PatchDamage::kFileCount:
            return FormatString(u"invalid file count %d in %s", problem.value, names.patch);
        case PatchDamage::kDirectoryLength:
            return FormatString(u"invalid directory length %d in %s", problem.value, names.patch);
        case PatchDamage::kChangedSize:
        case PatchDamage::kDeltaSize:
            return FormatString(u"invalid size %d for a changed file in %s", problem.value, names.patch);
        // Gives the same sentence as WalkFailure::kReadPatchData, so a record whose data is
        // missing reads alike whether that is noticed before or during the reading.
        case PatchDamage::kChangedDataShort:  // the data would be cut short: nothing is read
            return FormatString(u"unable to Read %s from %s", name.c_str(), names.patch);
        case PatchDamage::kUnknownCode:
            return FormatString(u"unknown patch code %d", problem.value);
        // These kinds have no sentence of their own and leave the switch for the general one
        // below, which relies on problem.text to say what is wrong. They are listed instead of
        // covered by a default, so a compiler that checks switches over enums can point out a new
        // kind.
        case PatchDamage::kNone:
        case PatchDamage::kCutShort:
        case PatchDamage::kStreamDamaged:
        case PatchDamage::kDirectoryDamaged:
        case PatchDamage::kRunCount:
        case PatchDamage::kSharedMismatch:
            break;
    }
    return FormatString(u"damaged patch %s: %s", names.patch, problem.text.c_str());
}

// Takes the whole WalkProblem, since it needs detail and name besides the check that failed. The
// name in it is still raw and is escaped here, while names.target must be the copy ProblemText has
// already escaped.
std::u16string VerifyText(const WalkProblem& problem, const ProblemNames& names) {
    const char16_t* patch = names.patch;
    switch (problem.verify) {
        // Both go to the closing sentence about a patch that cannot be read, so a kVerify problem
        // whose verify was never set still gets words.
        case VerifyFailure::kNone:
        case VerifyFailure::kCannotRead:
            break;
        case VerifyFailure::kTrailerDamaged:
            return FormatString(u"the verification trailer of %s is damaged: %s", patch, problem.detail.c_str());
        case VerifyFailure::kPatchDamaged:
            return FormatString(u"%s is damaged: its bytes do not match its verification trailer", patch);
        case VerifyFailure::kTrailerCutShort:
            return FormatString(u"the verification trailer of %s is cut short", patch);
        case VerifyFailure::kTrailerMismatch:
            return FormatString(u"the verification trailer of %s does not match its records", patch);
        case VerifyFailure::kSourceDiffers:
            // Worded exactly like WalkFailure::kOldDiffers: the user sees one message for a wrong
            // old file, whichever check finds it.
            return FormatString(u"%s in %s is not the file this patch was made from",
                                NameAsText(problem.name).c_str(), names.target.displayName);
        case VerifyFailure::kCatalogDiffers:
            return FormatString(u"the rebuilt %s is not the catalog this patch was made for", names.target.displayName);
    }
    return FormatString(u"unable to read %s to verify it", patch);
}

}  // namespace

std::u16string ProblemText(const WalkProblem& problem, const ProblemNames& given) {
    // Names that come from the patch or the old catalog are written so that none can break a line.
    PatchTarget target = given.target;
    // NameAsText returns a string of its own that lives until the copy is done, so a field can be
    // both source and destination.
    for (char16_t* text : {target.displayName, target.catalogPath, target.tempPath, target.lockPath})
        StrCopy(text, NameAsText(text).c_str(), kMaxPath);
    // Holds a reference to the local target, not a copy, so it must not outlive this call. The
    // helpers get names, never given, or they would print unescaped paths.
    const ProblemNames names{given.patch, target};
    const std::u16string escaped = NameAsText(problem.name);
    const char16_t* name = escaped.c_str();
    switch (problem.what) {
        case WalkFailure::kFolder:
            return FormatString(u"unable to find folder %s", target.folder);
        case WalkFailure::kSignature:
            return SignatureProblemText(problem.signature, names.patch);
        case WalkFailure::kPatch:
            return DamageText(problem.patch, names, escaped);
        case WalkFailure::kVerify:
            return VerifyText(problem, names);
        case WalkFailure::kInvalidName:
            return FormatString(u"invalid catalog name %s in %s", name, names.patch);
        case WalkFailure::kOwnTempFile:
            return FormatString(u"catalog %s would be its own temp file", target.catalogPath);
        case WalkFailure::kOwnLockFile:
            return FormatString(u"catalog %s would be its own lock file", target.catalogPath);
        case WalkFailure::kTooManyRecords:
            return FormatString(u"%s holds %d records, more than the %d entries a catalog can hold", names.patch,
                                static_cast<long long>(problem.value), kCatalogListLimit - 1);
        case WalkFailure::kLockBusy:
            return FormatString(u"catalog %s is being patched by another run", target.catalogPath);
        case WalkFailure::kLockOpen: {
            // Whose file stands in the way tells a user what to do about it.
            char16_t owner[kMaxPath];
            // The owner is asked for here, when the text is made, not when the lock failed to
            // open. If the lookup fails, the sentence still stands, with "unknown" as the owner.
            if (!PlatFileOwner(given.target.lockFile, owner, kMaxPath)) StrCopy(owner, u"unknown", kMaxPath);
            return FormatString(u"unable to open lock file %s (owner %s)", target.lockPath, NameAsText(owner).c_str());
        }
        case WalkFailure::kCatalogMissing:
            return FormatString(u"catalog %s not found", target.catalogPath);
        case WalkFailure::kCatalogTooLarge:
            return FormatString(u"catalog %s is larger than the 2147483647 bytes a catalog can hold", target.catalogPath);
        case WalkFailure::kNotACatalog:
            return FormatString(u"unable to open catalog %s: %s", target.catalogPath, problem.detail.c_str());
        case WalkFailure::kTempInTheWay:
            return FormatString(u"temp file %s is in the way: not a plain file of its own", target.tempPath);
        case WalkFailure::kTempOpen:
            return FormatString(u"unable to open temp file %s", target.tempPath);
        case WalkFailure::kRebuiltTooLarge:
            // value is the limit that was passed, and tells the two cases apart. A limit of 1000
            // is a size the patch promises and is named as such; INT32_MAX (2147483647) is the
            // bound of the catalog format, which the second sentence spells out.
            if (problem.value < INT32_MAX)
                return FormatString(u"the rebuilt %s would be larger than the %d bytes %s promises", target.displayName,
                                    static_cast<long long>(problem.value), names.patch);
            return FormatString(u"the rebuilt %s would be larger than the 2147483647 bytes a catalog can hold",
                                target.displayName);
        case WalkFailure::kRebuiltShort:
            return FormatString(u"the rebuilt %s would be shorter than the %d bytes %s promises", target.displayName,
                                static_cast<long long>(problem.value), names.patch);
        case WalkFailure::kFind:
            return FormatString(u"unable to Find %s in %s", name, target.displayName);
        case WalkFailure::kOpenEntry:
            return FormatString(u"unable to Open %s in %s", name, target.displayName);
        case WalkFailure::kReadEntry:
            return FormatString(u"unable to Read %s from %s", name, target.displayName);
        case WalkFailure::kReadPatchData:
            return FormatString(u"unable to Read %s from %s", name, names.patch);
        case WalkFailure::kDeltaDamaged:
            return FormatString(u"the data of %s in %s is damaged", name, names.patch);
        case WalkFailure::kOldDiffers:
            return FormatString(u"%s in %s is not the file this patch was made from", name, target.displayName);
        case WalkFailure::kOldCatalogDiffers:
            // The entry that showed it, named as a mismatch of its own checksum would name it.
            if (!problem.name.empty())
                return FormatString(u"%s in %s is not the file this patch was made from", name, target.displayName);
            // Without a name no single entry can be blamed, so the catalog as a whole is named.
            return FormatString(u"the old %s is not the catalog this patch was made from", target.displayName);
        case WalkFailure::kWrite:
            return FormatString(u"unable to Write %s to %s", name, target.displayName);
        case WalkFailure::kNoMemory:
            return FormatString(u"not enough memory to apply %s", names.patch);
        case WalkFailure::kReplace:
            return FormatString(u"unable to replace %s with %s", target.catalogPath, target.tempPath);
        case WalkFailure::kLogWrite:
            // name is the log's own name here, not that of a stored file.
            return FormatString(u"unable to write log %s, so %s is left as it was", name, target.catalogPath);
    }
    // Reached only by a value outside the enum, since every enumerator above returns.
    return u"";
}

// The damage counts only when what is kPatch, because the patch member exists in every WalkProblem
// whatever failed.
int ProblemEndsLine(const WalkProblem& problem) {
    return !(problem.what == WalkFailure::kPatch && problem.patch.damage == PatchDamage::kUnknownCode);
}

// A filled name is not enough for a 1: kWrite, kDeltaDamaged and kInvalidName carry one too and
// give 0. A new WalkFailure falls to the default and counts as not being about a stored file until
// it is added here.
int ProblemIsAboutStoredFile(const WalkProblem& problem) {
    switch (problem.what) {
        case WalkFailure::kFind:
        case WalkFailure::kOpenEntry:
        case WalkFailure::kReadEntry:
        case WalkFailure::kOldDiffers:
            return 1;
        // Of the verification failures only kSourceDiffers concerns a stored file; the others are
        // about the patch, its trailer or the whole catalog.
        case WalkFailure::kVerify:
            return problem.verify == VerifyFailure::kSourceDiffers;
        default:
            return 0;
    }
}

std::u16string ProblemReason(const WalkProblem& problem) {
    const int error = problem.error;
    // These codes are dropped before PlatErrorText, which has words even for them: kPlatErrNone
    // would come out as "no error" and kPlatErrOther as "unknown error". A code such as
    // kPlatErrNoSpace passes through. Callers can therefore take an empty result to mean that
    // there is nothing to add.
    if (error == kPlatErrNone || error == kPlatErrNotFound || error == kPlatErrExists || error == kPlatErrOther)
        return u"";
    return PlatErrorText(error);
}
