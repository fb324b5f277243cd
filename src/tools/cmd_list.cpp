// list CATALOG [--json]: one line per entry (index, offset, size, shared or not, name), or one
// JSON document with the header's counts, the extensions and the entries.
#include "catalog/catalog_file.h"
#include "foundation/name_text.h"
#include "tools/cli_files.h"
#include "tools/commands.h"
#include "tools/json_text.h"

// Both forms are assembled whole in one string and printed with a single call. A catalog that
// cannot be opened ends the command before anything is built.
int RunList(const ParsedArgs& args) {
    const CliPath path = MakeCliPath(args.operands[0]);
    CatalogFile catalog;
    if (!OpenCatalogOrFail(path, catalog)) return kExitFailure;
    const std::vector<CatalogEntry> entries = catalog.Entries();

    if (!args.Has(u"json")) {
        std::u16string text;
        for (size_t i = 0; i < entries.size(); ++i) {
            const CatalogEntry& e = entries[i];
            // The widths are minimums, so a longer number pushes its row to the right instead of
            // being cut: entry 7 at offset 0 with 120 bytes gives "     7          0        120 -"
            // and then the name.
            text += FormatString(u"%6d %10d %10d %-6s %s\n", static_cast<int>(i), e.offset, e.size,
                                 e.shared ? u"shared" : u"-", NameAsText(e.storedName).c_str());
        }
        PrintOut(text);
        return kExitSuccess;
    }

    std::u16string json = u"{\n";
    json += u"  \"catalog\": " + JsonString(path.shown) + u",\n";
    json += FormatString(u"  \"layout\": \"%s\",\n", catalog.IsLegacyLayout() ? u"8-bit" : u"unicode");
    json += FormatString(u"  \"fileCount\": %d,\n", catalog.Header().fileCount);
    json += FormatString(u"  \"extensionCount\": %d,\n", catalog.Header().extensionCount);
    json += FormatString(u"  \"dataSize\": %d,\n", catalog.Header().dataSize);
    json += u"  \"extensions\": [";
    // The separator goes before each item except the first, so no comma trails the last one, which
    // JSON would refuse.
    for (int j = 0; j < catalog.ExtensionCount(); ++j)
        json += (j ? u", " : u"") + JsonString(catalog.Extension(j));
    json += u"],\n  \"entries\": [";
    for (size_t i = 0; i < entries.size(); ++i) {
        const CatalogEntry& e = entries[i];
        json += FormatString(u"%s\n    {\"index\": %d, \"offset\": %d, \"size\": %d, \"shared\": %s, \"name\": ",
                             i ? u"," : u"", static_cast<int>(i), e.offset, e.size, e.shared ? u"true" : u"false");
        json += JsonString(e.storedName) + u"}";
    }
    // Without entries the loop has written no line break, so the bracket closes on the same line
    // as "entries": [].
    json += entries.empty() ? u"]\n}\n" : u"\n  ]\n}\n";
    PrintOut(json);
    return kExitSuccess;
}
