// The files of a folder tree, for packing: each file's name relative to the folder with "\"
// separators, its full path and its size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FolderFile {
    std::u16string name;  // relative to the folder, "\" separators
    std::u16string path;  // the folder joined with name
    int64_t size = 0;
};

// Appends every file under folder (core form), descending into subfolders, in no particular
// order. Links to files and folders are followed while they lead to something inside folder;
// with followOutsideLinks also when they lead out of it. Refused, with failedPath and reason set:
// a folder that cannot be listed; a link that leads nowhere; a link out of folder (unless
// allowed); a FIFO, device or socket; a name that is not valid text (not UTF-8 on POSIX).
// 1 on success; 0 at the first refusal.
int WalkFolder(const std::u16string& folder, bool followOutsideLinks, std::vector<FolderFile>& files,
               std::u16string& failedPath, std::u16string& reason);

// name with the ASCII letters upper-cased: names that are one file on Windows fold alike.
std::u16string FoldedName(const std::u16string& name);

// Sorts files by their names with ASCII letters compared as upper case (the order the catalog
// reader's names have), spelling breaking ties, so that the same folder always packs the same.
void SortByName(std::vector<FolderFile>& files);
