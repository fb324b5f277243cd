// Process-wide file functions used outside the file manager. The first five reach the service
// through g_pFileManager and test it for null first; the last four are plain platform calls on
// the working directory and take no lock.
#pragma once

#include <cstdint>

class StringPool;

// Saves the working directory on the file manager's stack (PushDirectory); 0 when no file
// manager is set.
int PushWorkingDirectory();

// Restores the last saved working directory (PopDirectory); nothing when no file manager is set.
void PopWorkingDirectory();

// 0 for an empty path. With a file manager, its fmgChangeDirectory; without one, the platform's
// change of directory. 1 when changed.
int DirChange(const char16_t* path);

// 0 without a file manager or for an empty path; otherwise fmgExists (path, searchMode).
int FileExists(const char16_t* path, int searchMode);

// 0 without a file manager; otherwise fmgGetSize (path, searchMode), 0 for a file not found.
int64_t FileGetSize(const char16_t* path, int searchMode);

// Number of plain files (not folders) in the working directory matching a Windows wildcard
// pattern ("*.*" matches every name); 0 when nothing matches or the folder cannot be read.
int CountMatchingFiles(const char16_t* pattern);

// Appends to pool, in the order the platform lists them, the names of the plain files that
// CountMatchingFiles counts; cut at the extension dot when withoutExtension is set.
void CollectMatchingFiles(StringPool* pool, const char16_t* pattern, int withoutExtension);

// Deletes a file; nonzero when it was deleted.
int DeleteFileByName(const char16_t* name);

// Gives the existing file the new name (new name first); nonzero on success. Fails when a file
// of the new name exists, leaving both files as they were.
int MoveFileByName(const char16_t* newName, const char16_t* existingName);
