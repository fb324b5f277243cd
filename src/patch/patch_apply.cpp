#include "patch/patch_apply.h"

#include <string>

#include "catalog/catalog_file.h"
#include "filemanager/file_functions.h"
#include "filemanager/file_manager_interface.h"
#include "foundation/directories.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "foundation/text_writer.h"
#include "patch/patch_format.h"
#include "patch/patch_progress.h"
#include "patch/patch_reader.h"
#include "platform/platform.h"

namespace {

// One application's working state; the destructor releases whatever is still held.
struct ApplyRun {
    TextFileWriter log;
    CatalogFile catalog;
    PatchReader patch;
    int temp = -1;
    char16_t displayName[kMaxPath] = {};
    char16_t catalogPath[kMaxPath] = {};
    char16_t tempPath[kMaxPath] = {};
    char16_t name[kMaxPath] = {};  // the latest Unchanged record's name
    int changed = 0;

    ~ApplyRun() {
        if (temp >= 0) PlatFileClose(temp);
    }

    template <class... Args>
    void Log(const char16_t* format, const Args&... args) {
        log.Print(format, args...);
        log.Flush();  // each line reaches the log as it happens
    }

    int WriteTemp(const void* data, int count) {
        return PlatFileWrite(temp, data, count) == count;
    }
};

// The patch as the caller named it: a relative path is taken from the starting directory, so
// that the change into the patch's directory does not move it.
void PatchPathFromStart(const char16_t* patchPath, char16_t* out) {
    bool absolute = patchPath[0] == u'\\';
    for (const char16_t* p = patchPath; *p; ++p)
        if (*p == u':') absolute = true;
    if (absolute) {
        StrCopy(out, patchPath, kMaxPath);
        return;
    }
    char16_t start[kMaxPath];
    DirGetCurrent(start, kMaxPath);
    PathJoin(patchPath, start, out, kMaxPath);
}

// A catalog name from the patch may only name a file in the patch's own folder.
int IsPlainFileName(const char16_t* name) {
    if (StrEquals(name, u".", 1) || StrEquals(name, u"..", 1)) return 0;
    for (const char16_t* p = name; *p; ++p)
        if (*p == u'\\' || *p == u'/' || *p == u':') return 0;
    return 1;
}

void DecodeName(const unsigned char* bytes, char16_t* name) {
    static_assert(kPatchNameUnits == kMaxPath);
    for (int i = 0; i < kMaxPath; ++i) name[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    name[kMaxPath - 1] = 0;
}

// Copies the stored file the old catalog holds under run.name into the temporary file.
int CopyUnchanged(ApplyRun& run) {
    char16_t extension[kMaxPath];
    PathGetExt(run.name, extension, kMaxPath);
    if (!run.catalog.FindFile(run.name, extension)) {
        run.Log(u"Error! unable to Find %s in %s!\n", run.name, run.displayName);
        return 0;
    }
    CatalogEntryHandle* entry = run.catalog.OpenEntry();
    if (!entry) {
        run.Log(u"Error! unable to Open %s in %s!\n", run.name, run.displayName);
        return 0;
    }
    // Entries are copied file to file, never held in memory whole.
    int result = run.catalog.CopyEntry(entry, run.temp);
    if (result == 0) run.Log(u"Error! unable to Read %s from %s!\n", run.name, run.displayName);
    if (result < 0) run.Log(u"Error! unable to Write %s to %s!\n", run.name, run.displayName);
    int ok = result == 1;
    run.catalog.CloseEntry(entry);
    return ok;
}

// Copies a Changed record's bytes from the patch into the temporary file.
int CopyChanged(ApplyRun& run, const char16_t* patchPath) {
    int32_t size;
    if (!run.patch.ReadInt32(size)) return 0;
    if (size < 0) {
        run.Log(u"Error! invalid size %d for a changed file in %s!\n", size, patchPath);
        return 0;
    }
    if (size > run.patch.Remaining()) {  // the data would be cut short: nothing is read
        run.Log(u"Error! unable to Read %s from %s!\n", run.name, patchPath);
        return 0;
    }
    if (run.patch.CopyTo(run.temp, size) != 1) {
        run.Log(u"Error! unable to Write %s to %s!\n", run.name, run.displayName);
        return 0;
    }
    ++run.changed;
    return 1;
}

// Processes every record of the patch into the temporary file.
int CopyRecords(ApplyRun& run, int32_t fileCount, int64_t rebuiltSize, const char16_t* patchPath) {
    unsigned char nameBytes[kPatchNameBytes];
    for (int32_t i = 0; i < fileCount; ++i) {
        int32_t code;
        if (!run.patch.ReadInt32(code)) return 0;
        switch (static_cast<PatchRecordCode>(code)) {
            case PatchRecordCode::Unchanged:
                if (!run.patch.Read(nameBytes, sizeof nameBytes)) return 0;
                DecodeName(nameBytes, run.name);
                if (!CopyUnchanged(run)) return 0;
                break;
            case PatchRecordCode::Changed:
                if (!CopyChanged(run, patchPath)) return 0;
                break;
            case PatchRecordCode::Shared:
                break;
            default:
                run.Log(u"Error! unknown patch code %d!", code);  // no line end: the ending follows on it
                return 0;
        }
        ReportPatchProgress(i + 1, fileCount, PlatFileSeek(run.temp, 0, 1), rebuiltSize);
    }
    return 1;
}

// Everything from opening the patch to the last record; 1 when the temporary file holds the
// whole rebuilt catalog.
int RebuildIntoTemp(ApplyRun& run, const char16_t* patchPath, const char16_t* patchToOpen) {
    if (!run.patch.Open(patchToOpen)) return 0;
    unsigned char header[kPatchHeaderSize];
    if (!run.patch.Read(header, sizeof header)) return 0;
    char16_t magic[5];
    for (int i = 0; i < 4; ++i) magic[i] = static_cast<char16_t>(header[2 * i] | (header[2 * i + 1] << 8));
    magic[4] = 0;
    if (!StrEquals(magic, u"PAT", 0)) return 0;

    unsigned char nameBytes[kPatchNameBytes];
    int32_t destinationSize;
    if (!run.patch.Read(nameBytes, sizeof nameBytes) || !run.patch.ReadInt32(destinationSize)) return 0;
    char16_t catalogName[kMaxPath];
    DecodeName(nameBytes, catalogName);
    PathReplaceExt(catalogName, u"CAT", run.displayName, kMaxPath);
    PathResolveWithExt(u".\\", catalogName, u"CAT", run.catalogPath, kMaxPath);
    PathReplaceExt(run.catalogPath, u"TMP", run.tempPath, kMaxPath);
    if (!IsPlainFileName(catalogName)) {
        run.Log(u"Error! invalid catalog name %s in %s!\n", catalogName, patchPath);
        return 0;
    }
    if (StrEquals(run.catalogPath, run.tempPath, 0)) {
        run.Log(u"Error! catalog %s would be its own temp file!\n", run.catalogPath);
        return 0;
    }
    if (!FileExists(run.catalogPath, kSearchLooseThenCatalogs)) return 0;
    run.Log(u"Patching %s...\n", run.displayName);

    run.temp = PlatFileOpen(run.tempPath, kPlatWrite | kPlatCreate | kPlatTruncate | kPlatTemporary,
                            kPlatDenyAll);
    if (run.temp < 0) {
        run.Log(u"Error! unable to open temp file %s!\n", run.tempPath);
        return 0;
    }
    int32_t directoryLength;
    if (!run.patch.ReadInt32(directoryLength)) return 0;
    if (directoryLength < 0 || directoryLength > run.patch.Remaining()) {
        run.Log(u"Error! invalid directory length %d in %s!\n", directoryLength, patchPath);
        return 0;
    }
    for (int i = 0; i < 8; ++i) header[i] = kCatalogMagic[i];
    if (!run.WriteTemp(header, sizeof header) || run.patch.CopyTo(run.temp, directoryLength) != 1) return 0;
    run.catalog.Open(run.catalogPath);  // a catalog that does not open fails at its first record
    const int64_t rebuiltSize = kCatalogHeaderSize + static_cast<int64_t>(directoryLength) + ReadLe32(header + 20);
    return CopyRecords(run, ReadLe32(header + 12), rebuiltSize, patchPath);
}

// Puts the rebuilt catalog in the old one's place in one step; 1 on success.
int ReplaceCatalog(ApplyRun& run) {
    run.catalog.Close();
    run.patch.Close();
    int flushed = PlatFileFlush(run.temp);
    int closed = PlatFileClose(run.temp);
    run.temp = -1;
    if (flushed && closed && PlatReplaceFile(run.tempPath, run.catalogPath)) return 1;
    run.Log(u"Error! unable to replace %s with %s!\n", run.catalogPath, run.tempPath);
    PlatDeleteFile(run.tempPath);
    return 0;
}

void EndRun(ApplyRun& run, int success) {
    const std::u16string dashes(70, u'-');
    if (success) {
        run.Log(u"Patch Successful! number of files changed=%d\n", run.changed);
    } else {
        run.catalog.Close();
        if (run.temp >= 0) {
            PlatFileClose(run.temp);
            run.temp = -1;
            PlatDeleteFile(run.tempPath);
        }
        run.patch.Close();
        run.Log(u"Patch Failed!\n");
    }
    run.Log(u"%s\n", dashes.c_str());
    run.log.Close();
}

}  // namespace

int ApplyPatchFile(const char16_t* patchPath, const char16_t* logPath) {
    if (!patchPath) patchPath = u"";
    ApplyRun run;
    if (!StrIsEmpty(logPath)) run.log.Open(logPath, TextFileWriter::Mode::kAppend, kPlatShareAll);
    run.Log(u"Applying patch %s\n", patchPath);

    char16_t patchToOpen[kMaxPath], patchDirectory[kMaxPath];
    PatchPathFromStart(patchPath, patchToOpen);
    PathGetDirectory(patchPath, patchDirectory, kMaxPath);
    PushWorkingDirectory();
    DirChange(patchDirectory);

    int success = RebuildIntoTemp(run, patchPath, patchToOpen) && ReplaceCatalog(run);
    EndRun(run, success);
    PopWorkingDirectory();
    return success;
}
