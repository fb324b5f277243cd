// Until the file manager layer is built: the two symbols the option files use.
#include "filemanager/file_functions.h"
#include "filemanager/file_manager_interface.h"

fmgIFileManagerClass* g_pFileManager = nullptr;

int FileGetSize(const char16_t* path, int searchMode) {
    return g_pFileManager ? g_pFileManager->fmgGetSize(path, searchMode) : 0;
}
