// Whether a patch can rebuild a catalog byte for byte. A patch carries the catalog's header and
// directory and then the data of each entry that does not share data, in directory order; the
// rebuilt catalog equals the original only when the original is laid out that way.
#pragma once

#include <string>

class CatalogFile;

// 1 when the open Unicode-layout catalog is one a patch rebuilds exactly:
// - its 24 header bytes are those a patch gives the rebuilt catalog (the tag "CAT" as four UTF-16
//   code units, version 1, reserved word 0, its own counts and data size);
// - each entry that does not share data starts where the data before it ends (the first at
//   record 0's offset, where the directory ends), within the file;
// - each entry that shares data lies wholly inside the data of the entries before it;
// - nothing follows the last entry's data.
// 0 with problem set to the first fault, naming the entry by index and name where there is one,
// e.g. "entry 2 (MAPS\B.MAP) starts at byte 1300, but the data before it ends at byte 1284". A
// catalog without entries is not checked (1): a patch needs record 0 and refuses it elsewhere.
int CheckRebuildsExactly(CatalogFile& catalog, std::u16string& problem);
