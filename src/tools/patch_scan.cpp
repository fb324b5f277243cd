/*
 * Reads a patch from front to back without applying it, filling a summary and reporting each
 * record to optional visitors. The fixed header, catalog name, destination size and directory come
 * first, then fileCount records whose leading code decides what follows. Each read depends on the
 * position the previous one left, so the order of reads is the file layout. The first problem ends
 * the scan with a message that mostly carries a byte offset. Two helpers at the end turn the
 * stored catalog name into a file name and a path.
 */
#include "tools/patch_scan.h"

#include "catalog/catalog_format.h"
#include "foundation/format.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "patch/patch_reader.h"
#include "tools/cli_files.h"

namespace {

// UTF-16LE text of up to units code units, cut at its first NUL.
std::u16string DecodeName(const unsigned char* bytes, int units) {
    std::u16string text;
    for (int i = 0; i < units; ++i) {
        // Low byte first: the bytes 50 00 make the unit 0x0050, "P". Joining bytes by hand keeps
        // the result independent of the machine's byte order.
        const char16_t c = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        if (!c) break;
        text += c;
    }
    return text;
}

std::u16string At(int64_t offset) { return FormatString(u"at byte %d: ", static_cast<long long>(offset)); }

}  // namespace

// Returns 1 on success and 0 with error set. The record counters in summary are incremented, not
// reset, so pass a fresh one. After a failure it keeps the fields read so far, and visitors may
// already have seen earlier records.
int ScanPatch(const char16_t* path, PatchSummary& summary, std::u16string& error, const PatchRecordVisitor& onRecord,
              const PatchBytesVisitor& onBytes) {
    PatchReader reader;
    if (!reader.Open(path)) {
        error = u"cannot be opened";
        return 0;
    }
    summary.fileSize = reader.Size();

    unsigned char header[kPatchHeaderSize];
    if (!reader.Read(header, kPatchHeaderSize)) {
        error = FormatString(u"too short for a patch header (%d bytes)", static_cast<long long>(reader.Size()));
        return 0;
    }
    // The tag takes four code units, which is eight bytes, so the version starts at byte 8. The
    // fields are stored before the tag is checked, so a caller has them even for a file that is
    // refused as not a patch.
    summary.magic = DecodeName(header, 4);
    summary.version = static_cast<uint16_t>(ReadLe16(header + 8));
    summary.reserved = static_cast<uint16_t>(ReadLe16(header + 10));
    summary.fileCount = ReadLe32(header + 12);
    summary.extensionCount = ReadLe32(header + 16);
    summary.dataSize = ReadLe32(header + 20);
    if (!StrEquals(summary.magic.c_str(), u"PAT", 0)) {
        error = u"not a patch (the tag is not \"PAT\")";
        return 0;
    }

    unsigned char name[kPatchNameBytes];
    if (!reader.Read(name, kPatchNameBytes)) {
        error = At(kPatchCatalogNameOffset) + u"catalogName cut short";
        return 0;
    }
    summary.catalogName = DecodeName(name, kPatchNameUnits);
    if (!reader.ReadInt32(summary.destinationSize)) {
        error = At(kPatchDestinationSizeOffset) + u"destinationSize cut short";
        return 0;
    }
    if (!reader.ReadInt32(summary.directoryLength)) {
        error = At(kPatchDirectoryLengthOffset) + u"directoryLength cut short";
        return 0;
    }
    // The sign is tested first, so a negative length never reaches Skip. The directory itself is
    // passed over unread.
    if (summary.directoryLength < 0 || !reader.Skip(summary.directoryLength)) {
        error = At(kPatchDirectoryLengthOffset) +
                FormatString(u"directoryLength %d does not fit in the file", summary.directoryLength);
        return 0;
    }
    // Every record takes at least its code, so the count is checked before any loop.
    if (summary.fileCount < 0 || summary.fileCount > reader.Remaining() / kPatchRecordCodeSize) {
        // Dividing the remaining bytes, rather than multiplying the count, keeps a huge fileCount
        // from overflowing the test.
        error = At(12) + FormatString(u"fileCount %d is more records than the file can hold", summary.fileCount);
        return 0;
    }
    // Reports the position once for everything before the records, so a file with no records still
    // produces one call.
    if (onBytes) onBytes(reader.Position());

    for (int32_t i = 0; i < summary.fileCount; ++i) {
        PatchRecord record;
        record.index = i;
        // Taken before the code is read, so messages about this record point at its start and not
        // at the field that failed.
        record.offset = reader.Position();
        const std::u16string where = FormatString(u"record %d ", i) + At(record.offset);
        int32_t code = 0;
        if (!reader.ReadInt32(code)) {
            error = where + u"record code cut short";
            return 0;
        }
        switch (code) {
            case static_cast<int32_t>(PatchRecordCode::Unchanged):
                // The name buffer from the header is reused; the catalog name was already decoded
                // into summary, so overwriting it loses nothing.
                if (!reader.Read(name, kPatchNameBytes)) {
                    error = where + u"stored name cut short";
                    return 0;
                }
                record.code = PatchRecordCode::Unchanged;
                record.name = DecodeName(name, kPatchNameUnits);
                ++summary.unchanged;
                break;
            case static_cast<int32_t>(PatchRecordCode::Changed):
                record.code = PatchRecordCode::Changed;
                if (!reader.ReadInt32(record.size)) {
                    error = where + u"data size cut short";
                    return 0;
                }
                if (record.size < 0 || !reader.Skip(record.size)) {
                    error = where + FormatString(u"data of %d bytes, but %d bytes are left", record.size,
                                                 static_cast<long long>(reader.Remaining()));
                    return 0;
                }
                ++summary.changed;
                // Counts the data alone, without the code and size fields in front of it.
                summary.changedBytes += record.size;
                break;
            // A shared record is its code and nothing more, so there is nothing to read or skip.
            case static_cast<int32_t>(PatchRecordCode::Shared):
                record.code = PatchRecordCode::Shared;
                ++summary.shared;
                break;
            default:
                error = where + FormatString(u"unknown record code %d", code);
                return 0;
        }
        // Visitors run after the record has been read or skipped in full, so the position passed
        // to onBytes is where the next record begins.
        if (onRecord) onRecord(record);
        if (onBytes) onBytes(reader.Position());
    }
    // Bytes after the last record are counted and do not fail the scan; judging them is left to
    // the caller.
    summary.trailingBytes = reader.Remaining();
    return 1;
}

std::u16string PatchCatalogFileName(const std::u16string& catalogName) {
    char16_t name[kMaxPath];
    PathResolveWithExt(u".\\", catalogName.c_str(), u"CAT", name, kMaxPath);
    std::u16string text = name;
    // Drops the current-folder prefix, so ".\DATA.CAT" becomes "DATA.CAT" and can be joined to
    // another folder.
    if (text.rfind(u".\\", 0) == 0) text.erase(0, 2);
    return text;
}

std::u16string PatchCatalogPath(const std::u16string& patchPath, const std::u16string& catalogName) {
    const std::u16string name = PatchCatalogFileName(catalogName);
    // A name that starts with a backslash or contains a colon already says where it is, so it is
    // returned as it stands. Other names are taken relative to the folder of the patch.
    if (!name.empty() && (name[0] == u'\\' || name.find(u':') != std::u16string::npos)) return name;
    char16_t folder[kMaxPath];
    PathGetDirectory(patchPath.c_str(), folder, kMaxPath);
    return JoinPath(folder, name);
}
