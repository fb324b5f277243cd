// The executable, the OS version, standard folders and memory facts on POSIX.
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>

#include <climits>
#include <cstdlib>
#include <string>

#include "platform/platform.h"
#include "platform/posix/native_path.h"

namespace {

// An XDG base directory: the variable when it holds an absolute path, else HOME + fallback.
std::string XdgFolder(const char* variable, const char* fallback) {
    const char* value = getenv(variable);
    if (value && value[0] == '/') return value;
    const char* home = getenv("HOME");
    if (!home || !*home) return std::string();
    return std::string(home) + fallback;
}

// Creates path and any missing parents with mode 0700 (as the XDG rules ask); 1 when it ends as
// a folder.
int MakeFolders(const std::string& path) {
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string part = path.substr(0, slash);
        mkdir(part.c_str(), 0700);
        if (slash == std::string::npos) break;
    }
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}

std::atomic<PlatMonitorCounter> g_monitorCounter{nullptr};

}  // namespace

int PlatExecutablePath(char16_t* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    char native[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", native, sizeof native - 1);
    if (n <= 0) {
        buffer[0] = 0;
        return 0;
    }
    native[n] = 0;
    posix::ToProgramPath(native, buffer, size);
    return 1;
}

char16_t PlatUserPathSeparator() { return u'/'; }

int PlatOsMajorVersion() {
    struct utsname u;
    if (uname(&u) != 0) return 0;
    return atoi(u.release);
}

int PlatStandardFolder(int folder, char16_t* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    std::string path;
    switch (folder) {
        case kPlatFolderAppData: path = XdgFolder("XDG_CONFIG_HOME", "/.config"); break;
        case kPlatFolderDocuments: path = XdgFolder("XDG_DOCUMENTS_DIR", "/Documents"); break;
        // Saved data goes under the data home, never directly into the home folder.
        case kPlatFolderProfile: path = XdgFolder("XDG_DATA_HOME", "/.local/share"); break;
        case kPlatFolderCommonAppData: path = "/var/lib"; break;
        case kPlatFolderLocalAppData: path = XdgFolder("XDG_DATA_HOME", "/.local/share"); break;
        default: break;
    }
    if (path.empty() || !MakeFolders(path)) {
        buffer[0] = 0;
        return 0;
    }
    posix::ToProgramPath(path.c_str(), buffer, size);
    return 1;
}

uint64_t PlatPhysicalMemory() {
    long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page <= 0) return 0;
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page);
}

int PlatPageSize() {
    long page = sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<int>(page) : 4096;
}

PlatMonitorCounter PlatSetMonitorCounter(PlatMonitorCounter counter) {
    return g_monitorCounter.exchange(counter);
}

int PlatMonitorCount() {
    PlatMonitorCounter counter = g_monitorCounter.load();
    return counter ? counter() : 0;
}
