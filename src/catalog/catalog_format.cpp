/*
 * Decodes record text of both layouts into a terminated buffer; in the 8-bit branch, empty input
 * or a failed conversion gives an empty string.
 */
#include "catalog/catalog_format.h"

#include "platform/platform.h"

int DecodeCatalogText(const unsigned char* bytes, int length, int legacyLayout, char16_t* dst, int maxUnits) {
    if (!legacyLayout) return DecodeUtf16Le(bytes, length, dst, maxUnits, Utf16LeZero::kEndsText);
    int n = 0;
    while (n < length && bytes[n]) ++n;
    int units = n > 0 ? PlatAnsiToUtf16(reinterpret_cast<const char*>(bytes), n, dst, maxUnits) : 0;
    if (units < 0) units = 0;
    dst[units] = 0;
    return units;
}
