// File and folder helpers of the commands, each reporting its own failure in the CLI's form.
#pragma once

#include <string>

#include "foundation/paths.h"  // JoinPath, which the commands share with the layers below
#include "tools/cli_output.h"

class CatalogFile;

// Opens a catalog; on failure prints why ("no such file", "is a folder", "larger than the
// 2147483647 bytes a catalog can hold", or the catalog's own FailureReason, such as "not a
// catalog, or its directory is damaged") and returns 0.
int OpenCatalogOrFail(const CliPath& path, CatalogFile& catalog);

// Why path names no existing file ("no such file", "is a folder"), or empty when it does.
std::u16string FileProblem(const CliPath& path);

// 1 when path names an existing file (not a folder); otherwise prints why and returns 0.
int CheckFileOrFail(const CliPath& path);

// The path made absolute against the current directory ("\" separators); a path that is
// already absolute (a leading "\" or a drive) is returned as it is.
std::u16string AbsolutePath(const std::u16string& corePath);

// Creates folder and every missing folder above it; 1 when it exists afterwards.
int MakeFolders(const std::u16string& folder);

// Creates a new, empty temporary file (its owner's alone until it is put in place) named stem +
// "-N" + suffix, N chosen so that no existing file is touched, and returns its path; empty when
// none can be made.
std::u16string CreateNewFile(const std::u16string& stem, const std::u16string& suffix);

// 1 when path exists and is a folder.
int IsFolder(const std::u16string& path);
