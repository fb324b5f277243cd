// The executable, the OS version, standard folders and memory facts on Windows.
#include <windows.h>
#include <shlobj.h>

#include <atomic>

#include "platform/platform.h"

namespace {

// Null means that PlatMonitorCount asks the system. It is atomic, so replacing the counter on one
// thread while another reads it is not a data race.
std::atomic<PlatMonitorCounter> g_monitorCounter{nullptr};

// data carries the address of the int in PlatMonitorCount's frame, valid because the enumeration
// finishes before that function returns. Returning FALSE would stop the enumeration after the
// first monitor.
BOOL CALLBACK CountMonitor(HMONITOR, HDC, LPRECT, LPARAM data) {
    ++*reinterpret_cast<int*>(data);
    return TRUE;
}

}  // namespace

int PlatExecutablePath(char16_t* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    DWORD n = GetModuleFileNameW(nullptr, reinterpret_cast<wchar_t*>(buffer), static_cast<DWORD>(size));
    // A path that does not fit is cut and the return value equals size, so n >= size means
    // truncation: with size 10, a 10-character path returns 10 and is refused, since the
    // terminator needs a place too.
    if (n == 0 || n >= static_cast<DWORD>(size)) {
        buffer[0] = 0;
        return 0;
    }
    return 1;
}

char16_t PlatUserPathSeparator() { return u'\\'; }

int PlatOsMajorVersion() {
    OSVERSIONINFOW info = {};
    info.dwOSVersionInfoSize = sizeof info;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (!GetVersionExW(&info)) return 0;
#pragma GCC diagnostic pop
    return static_cast<int>(info.dwMajorVersion);
}

int PlatStandardFolder(int folder, char16_t* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    int csidl;
    switch (folder) {
        case kPlatFolderAppData: csidl = CSIDL_APPDATA; break;
        case kPlatFolderDocuments: csidl = CSIDL_PERSONAL; break;
        case kPlatFolderProfile: csidl = CSIDL_PROFILE; break;
        case kPlatFolderCommonAppData: csidl = CSIDL_COMMON_APPDATA; break;
        case kPlatFolderLocalAppData: csidl = CSIDL_LOCAL_APPDATA; break;
        default: buffer[0] = 0; return 0;
    }
    wchar_t path[MAX_PATH];
    if (SHGetFolderPathW(nullptr, csidl | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path) != S_OK) {
        buffer[0] = 0;
        return 0;
    }
    int i = 0;
    // Stops one short of size to leave room for the terminator. A longer path is cut and still
    // returns 1: size 4 turns "C:\Users" into "C:\".
    for (; i < size - 1 && path[i]; ++i) buffer[i] = static_cast<char16_t>(path[i]);
    buffer[i] = 0;
    return 1;
}

uint64_t PlatPhysicalMemory() {
    MEMORYSTATUSEX status = {};
    // The call fails unless the structure's size is filled in first.
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) return 0;
    return status.ullTotalPhys;
}

int PlatPageSize() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return static_cast<int>(info.dwPageSize);
}

PlatMonitorCounter PlatSetMonitorCounter(PlatMonitorCounter counter) {
    // The swap is one atomic step and hands back the previous counter, so a caller can restore it
    // afterwards.
    return g_monitorCounter.exchange(counter);
}

int PlatMonitorCount() {
    if (PlatMonitorCounter counter = g_monitorCounter.load()) return counter();
    int count = 0;
    EnumDisplayMonitors(nullptr, nullptr, CountMonitor, reinterpret_cast<LPARAM>(&count));
    return count;
}
