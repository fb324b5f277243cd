/*
 * Derives the paths of the old catalog, the rebuilt one and the lock from the catalog name a patch
 * carries, relative ones first, then the same three joined to the patch's folder. PatchFullPath
 * and then PatchFolder yield such a folder from the patch's own path. ResolvePatchTarget fills the
 * target before it checks the name, so the paths are fit for use only after kValid. The two
 * functions that return strings form the name the same way but check nothing.
 */
#include "patch/patch_target.h"

#include "foundation/directories.h"
#include "foundation/paths.h"
#include "foundation/windows_names.h"

namespace {

// A catalog name from the patch may only name a file in the patch's own folder, as Windows
// reads it too: "DATA.TMP " is "DATA.TMP" there and "NUL.V2" a device, on whichever system the
// patch was made.
int IsPlainFileName(const char16_t* name) {
    if (StrIsEmpty(name) || StrEquals(name, u".", 1) || StrEquals(name, u"..", 1)) return 0;
    // The colon bars drive prefixes such as "C:DATA" and stream names such as "DATA:X".
    for (const char16_t* p = name; *p; ++p)
        if (*p == u'\\' || *p == u'/' || *p == u':') return 0;
    return !EndsInDotOrSpace(name) && !IsWindowsDeviceName(name);
}

// relative (".\NAME" or a name) in folder; relative itself when there is no folder.
void InFolder(const char16_t* folder, const char16_t* relative, char16_t* out) {
    // Only a path led by ".\" is joined to folder; another is copied as it stands.
    const bool here = relative[0] == u'.' && relative[1] == u'\\';
    if (StrIsEmpty(folder) || !here) {
        StrCopy(out, relative, kMaxPath);
        return;
    }
    PathJoin(relative + 2, folder, out, kMaxPath);
}

}  // namespace

void FormPatchTarget(const char16_t* catalogName, const char16_t* folder, PatchTarget& target) {
    PathReplaceExt(catalogName, u"CAT", target.displayName, kMaxPath);
    PathResolveWithExt(u".\\", catalogName, u"CAT", target.catalogPath, kMaxPath);
    // With the extension replaced, "DATA.CAT" and "DATA.V2" share DATA.TMP, and DATA.LCK with it.
    PathReplaceExt(target.catalogPath, u"TMP", target.tempPath, kMaxPath);
    PathReplaceExt(target.catalogPath, u"LCK", target.lockPath, kMaxPath);
    const bool here = target.catalogPath[0] == u'.' && target.catalogPath[1] == u'\\';
    StrCopy(target.fileName, target.catalogPath + (here ? 2 : 0), kMaxPath);
    StrCopy(target.folder, folder ? folder : u"", kMaxPath);
    InFolder(target.folder, target.catalogPath, target.catalogFile);
    InFolder(target.folder, target.tempPath, target.tempFile);
    InFolder(target.folder, target.lockPath, target.lockFile);
}

PatchTargetCheck ResolvePatchTarget(const char16_t* catalogName, const char16_t* folder, PatchTarget& target) {
    FormPatchTarget(catalogName, folder, target);
    if (!IsPlainFileName(catalogName)) return PatchTargetCheck::kInvalidName;
    // "DATA.TMP" keeps its extension, so both paths are ".\DATA.TMP" and the rebuilt catalog would
    // take the old one's place while it is still needed.
    if (StrEquals(target.catalogPath, target.tempPath, 0)) return PatchTargetCheck::kOwnTempFile;
    if (StrEquals(target.catalogPath, target.lockPath, 0)) return PatchTargetCheck::kOwnLockFile;
    return PatchTargetCheck::kValid;
}

void PatchFullPath(const char16_t* patchPath, char16_t* out) {
    char16_t core[kMaxPath];
    PathUseBackslashes(patchPath ? patchPath : u"", core, kMaxPath);
    if (PathIsAbsolute(core)) {
        StrCopy(out, core, kMaxPath);
        return;
    }
    char16_t start[kMaxPath];
    DirGetCurrent(start, kMaxPath);
    PathResolve(start, core, out, kMaxPath);
}

void PatchFolder(const char16_t* patchPath, char16_t* out) {
    PathGetDirectory(patchPath, out, kMaxPath);
    const int n = StrLength(out);
    if ((n == 0 || out[n - 1] == u':') && n + 1 < kMaxPath && patchPath[n] == u'\\') {
        out[n] = u'\\';
        out[n + 1] = 0;
    }
}

std::u16string PatchCatalogFileName(const std::u16string& catalogName) {
    PatchTarget target;
    FormPatchTarget(catalogName.c_str(), u"", target);
    return target.fileName;
}

std::u16string PatchCatalogPath(const std::u16string& patchPath, const std::u16string& catalogName) {
    const std::u16string name = PatchCatalogFileName(catalogName);
    // The name was not checked, so it may be a full path, which the patch's folder must not be put
    // before.
    if (PathIsAbsolute(name.c_str())) return name;
    char16_t folder[kMaxPath], joined[kMaxPath];
    PathGetDirectory(patchPath.c_str(), folder, kMaxPath);
    if (StrEquals(folder, u".\\", 1)) return name;
    PathJoin(name.c_str(), folder, joined, kMaxPath);
    return joined;
}
