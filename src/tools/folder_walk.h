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
// order. 1 on success; 0 with failedPath set to the folder that could not be listed.
int WalkFolder(const std::u16string& folder, std::vector<FolderFile>& files, std::u16string& failedPath);

// name with the ASCII letters upper-cased: names that are one file on Windows fold alike.
std::u16string FoldedName(const std::u16string& name);

// Sorts files by their names with ASCII letters compared as upper case (the order the catalog
// reader's names have), spelling breaking ties, so that the same folder always packs the same.
void SortByName(std::vector<FolderFile>& files);
