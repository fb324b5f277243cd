// A stand-in file manager for the option tests: loose files only, read straight through the
// platform layer. Only the calls the option files make do anything.
#pragma once

#include "filemanager/file_manager_interface.h"
#include "platform/platform.h"

// Serves loose files to code that reads through the file manager interface. A caller opens a name,
// reads through the returned handle and closes it, while the size and existence queries open and
// close the file themselves. The object keeps no state of its own, and the catalog, cache,
// directory and write calls just return fixed answers.
class DiskFileManager : public fmgIFileManagerClass {
public:
    // The search mode is ignored, and a null or empty name gives -1 without reaching the platform
    // layer.
    int fmgOpen(const char16_t* name, int) override { return name && *name ? PlatFileOpen(name, kPlatRead, kPlatShareAll) : -1; }
    void fmgClose(int handle) override { PlatFileClose(handle); }
    int fmgRead(int handle, void* buffer, int length) override { return PlatFileRead(handle, buffer, length); }
    // A file that cannot be opened and an empty file both give 0, so callers cannot tell them
    // apart here.
    int fmgGetSize(const char16_t* name, int mode) override {
        const int fd = fmgOpen(name, mode);
        if (fd < 0) return 0;
        const auto size = static_cast<int>(PlatFileSize(fd));
        PlatFileClose(fd);
        return size;
    }
    // Built on the size, so a file of 0 bytes counts as not existing.
    int fmgExists(const char16_t* name, int mode) override { return fmgGetSize(name, mode) > 0; }

    int fmgDirectoryExists(const char16_t*) override { return 0; }
    void fmgCloseAllCatalogs() override {}
    int fmgAddCatalog(const char16_t*) override { return 0; }
    void fmgRemoveCatalog(const char16_t*) override {}
    int fmgSeek(int, int, int) override { return -1; }
    int fmgCreate(const char16_t*) override { return -1; }
    int fmgWrite(int, const void*, int) override { return -1; }
    void fmgSetDataDirectory(const char16_t*) override {}
    // Ends the buffer at once, so the caller reads an empty string rather than uninitialised
    // characters.
    void fmgGetDataDirectory(char16_t* buffer, int) override { if (buffer) *buffer = 0; }
    int PushDirectory() override { return 0; }
    void PopDirectory() override {}
    int fmgChangeDirectory(const char16_t*) override { return 0; }
    void fmgSetCacheDirectory(const char16_t*) override {}
    void fmgGetCacheDirectory(char16_t* buffer, int) override { if (buffer) *buffer = 0; }
    void fmgEnableCache(int) override {}
    int fmgWriteCacheFile(const char16_t*, const void*, int) override { return 0; }
    void fmgClearCache() override {}
    int fmgVerifyFile(const char16_t*, int, unsigned) override { return 0; }
    unsigned fmgGetFileCheckSum(const char16_t*, int) override { return 0; }
    void fmgSetCatalogsOnly(int) override {}
    int fmgCountFiles(const char16_t*, const char16_t*) override { return 0; }
    void fmgListFiles(StringPool*, const char16_t*, const char16_t*, int) override {}
};
