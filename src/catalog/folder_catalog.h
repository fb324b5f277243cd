// What packing a folder into a catalog needs beyond the writer: which files hold the same bytes
// (so that later copies can share the first one's data), and each file as the writer's source of
// bytes. The files are those a folder walk found (foundation/folder_walk.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "catalog/catalog_writer.h"
#include "foundation/folder_walk.h"

// For each file, the index of the earliest file whose bytes equal its own, or -1 (the earliest
// of a group shares with none). Files without bytes never share: there is nothing to point
// into. 1 on success; 0 when a file cannot be read or no buffer can be had.
int FindIdenticalFiles(const std::vector<FolderFile>& files, std::vector<int>& sharesWith);

// Told of each read a file source made: the bytes read, and 1 when they were the file's last.
using FileReadObserver = std::function<void(int fileDone, int bytes)>;

// The writer's source for a file of size bytes. The file is opened at the first read and closed
// after its last byte; reads in increasing offsets issue no seek. Each read is exact: a file
// that shrank since it was listed, or cannot be opened, fails it (and so the write).
CatalogByteSource FileByteSource(const std::u16string& path, int64_t size, FileReadObserver onRead);
