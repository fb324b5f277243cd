// The operating system, behind one small contract. Everything above this layer calls these
// functions and never includes an OS header. Two halves implement it: posix/ and win32/.
//
// Conventions shared by every function here:
// - Paths are NUL-terminated UTF-16 with "\" as the separator. The POSIX half turns "\" into "/"
//   and finds existing names regardless of the case of ASCII letters, as Windows does.
// - Functions returning int report 1 for success and 0 for failure, unless the contract says
//   otherwise; functions returning a descriptor or a handle report failure with -1 or null.
// - Nothing throws. Native errors are mapped to these results inside each half.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------------------------
// Files

// Access and creation flags for PlatFileOpen; combine with |.
enum PlatOpenFlags : unsigned {
    kPlatRead = 1u,        // open for reading
    kPlatWrite = 2u,       // open for writing (with kPlatRead: both)
    kPlatCreate = 4u,      // create the file when it does not exist
    kPlatTruncate = 8u,    // empty an existing file
    kPlatAppend = 16u,     // every write goes to the end of the file
    kPlatExclusive = 32u,  // with kPlatCreate: fail when the file exists
    kPlatTemporary = 64u,  // a temporary file, readable by its owner only until it is put in place
    kPlatOwnerOnly = 64u,  // a file readable by its owner only (a secret key): as kPlatTemporary
    kPlatAsWritten = 128u, // a last component that does not exist as written is not looked for
                           // regardless of case (the caller has listed its folder already); the
                           // folders above it are found as usual. No effect on Windows.
    kPlatRenameWhileOpen = 256u,  // the file may be renamed or put in another's place while
                                  // this open holds it (PlatReplaceFileHeld); other opens are
                                  // refused as shareMode says. POSIX always allows it.
};

// Sharing modes, as Windows has them: what other opens of the same file are allowed meanwhile.
enum PlatShareMode : int {
    kPlatShareAll = 0,    // others may read and write
    kPlatDenyWrite = 1,   // others may only read
    kPlatDenyAll = 2,     // nobody else may open the file
};

// Opens path; returns a small non-negative descriptor, or -1 on failure (missing file, access
// denied, a sharing conflict with an open of this or another process). Binary, no translation.
// A file opened for writing never follows a symbolic link. A new file gets the usual mode (POSIX:
// 0666 less the umask); with kPlatTemporary it gets 0600 instead, and an existing one is narrowed
// to 0600 (-1 when it cannot be).
int PlatFileOpen(const char16_t* path, unsigned flags, int shareMode);

// Reads up to count bytes; returns the count read (a short read is not an error), 0 at the end of
// the file, -1 on failure.
int PlatFileRead(int fd, void* buffer, int count);

// Writes count bytes; returns count, or -1 on failure (a short write is reported as -1).
int PlatFileWrite(int fd, const void* buffer, int count);

// Moves the file position (origin 0 start, 1 current, 2 end); returns the new absolute position,
// or -1 on failure.
int64_t PlatFileSeek(int fd, int64_t offset, int origin);

// Returns the file's length in bytes, or -1 on failure. The position is unchanged.
int64_t PlatFileSize(int fd);

// Forces written data to the storage device; 1 on success, 0 on failure.
int PlatFileFlush(int fd);

// Asks the system to start writing count bytes of fd from offset to the storage device, without
// waiting for them, so that a later PlatFileFlush finds less to do. Only a hint: nothing is
// promised until PlatFileFlush succeeds, and a platform without such a call does nothing.
void PlatFileStartWriteback(int fd, int64_t offset, int64_t count);

// Copies count bytes from src, starting at srcOffset, to dst at dst's position (which moves on);
// src's position is not used and stays where it was. The copy stays inside the kernel where the
// platform can. Returns 1 when all count bytes were copied, 0 when src ended first, -1 when a
// read or a write failed. *copied (when not null) receives the bytes written to dst.
int PlatFileCopy(int src, int64_t srcOffset, int dst, int64_t count, int64_t* copied);

// Closes the descriptor; 1 on success, 0 on failure (also for -1).
int PlatFileClose(int fd);

// What PlatPathInfo and PlatEntryInfo tell of a path.
struct PlatPathStat {
    int isDirectory;  // 1 for a folder
    int64_t size;     // length in bytes of a file, 0 for a folder
    int kind;         // PlatEntryKind (below) of what is there
    int isLink;       // PlatEntryInfo: 1 for a symbolic link (on Windows, any reparse point)
    int linkCount;    // the names the file has (hard links), 1 for most
};

// Fills info for an existing file or folder, links followed; 1 when it exists, 0 otherwise.
int PlatPathInfo(const char16_t* path, PlatPathStat* info);

// The same for the entry path names itself: a final link is described, not followed (its kind
// is then what it leads to, kPlatEntryBroken when nothing). 1 when something is there.
int PlatEntryInfo(const char16_t* path, PlatPathStat* info);

// Copies the name of the user who owns what stands at path (a final link itself, not what it
// leads to) into buffer of size units, cut and NUL-terminated; the user's number on POSIX when
// it has no name. 1 on success, 0 when it cannot be told (buffer then empty).
int PlatFileOwner(const char16_t* path, char16_t* buffer, int size);

// An exclusive lock between processes on the open file fd, for a short step that several
// processes must not interleave (an append that decides on a byte-order mark). It covers no
// byte of data: others' reads and writes go on, only another lock waits. Waits up to waitMs
// milliseconds; 1 when held (or when the file system has no such locks: then nothing is
// serialised), 0 when another process held it all that time.
int PlatFileLockSection(int fd, int waitMs);

// Releases PlatFileLockSection's lock; closing fd releases it too.
void PlatFileUnlockSection(int fd);

// ---------------------------------------------------------------------------------------------
// Folders

// Copies the current directory (native form: "\" separators on both halves) into buffer of size
// units, cut and NUL-terminated; 1 on success, 0 on failure (buffer then empty).
int PlatGetCurrentDir(char16_t* buffer, int size);

// Makes path the current directory; 1 on success, 0 when it does not exist or is not a folder.
int PlatSetCurrentDir(const char16_t* path);

// Creates one folder (no intermediate ones); 1 on success, 0 on failure, also when it exists.
int PlatCreateDir(const char16_t* path);

// Removes one empty folder; 1 on success, 0 on failure.
int PlatRemoveDir(const char16_t* path);

// What a listed entry is; for a link, what it leads to.
enum PlatEntryKind : int {
    kPlatEntryFile = 0,     // a regular file
    kPlatEntryFolder = 1,   // a folder
    kPlatEntrySpecial = 2,  // a FIFO, a device or a socket
    kPlatEntryBroken = 3,   // a link that leads nowhere
};

// One entry of a folder listing.
struct PlatDirEntry {
    char16_t name[260];  // the name as stored, without the folder
    int isDirectory;     // 1 for a folder ("." and ".." are listed as folders)
    int64_t size;        // length of a file in bytes
    int kind;            // PlatEntryKind
    int isLink;          // 1 for a symbolic link (on Windows, any reparse point)
    int nameIsExact;     // 0 when the stored name is not valid text (on POSIX: not UTF-8, each
                         // bad byte shown as U+FFFD) or is too long: name then opens nothing
};

// Starts listing the entries of a folder that match a pattern with Windows wildcard rules, as in
// "C:\Data\*.TXT" ("*" any run, "?" one character, "*.*" every name, also one without a dot;
// letters matched regardless of ASCII case). Returns a listing handle, or null when the folder
// cannot be read. Entries come in no particular order.
void* PlatDirOpen(const char16_t* pattern);

// Fills entry with the next match; 1 when there was one, 0 at the end. A link that leads nowhere
// is listed too, as kPlatEntryBroken.
int PlatDirNext(void* listing, PlatDirEntry* entry);

// Copies the absolute path of an existing file or folder, with every link in it followed, into
// buffer of size units ("\" separators); 1 on success, 0 when the path or a link's target does
// not exist or the result does not fit (buffer then empty).
int PlatRealPath(const char16_t* path, char16_t* buffer, int size);

// Ends a listing; a null listing is ignored.
void PlatDirClose(void* listing);

// 1 when name matches pattern by the Windows wildcard rules above (no folder parts).
int PlatWildcardMatch(const char16_t* pattern, const char16_t* name);

// Deletes a file; 1 on success, 0 on failure.
int PlatDeleteFile(const char16_t* path);

// Renames a file; fails (0) when newPath exists. 1 on success.
int PlatMoveFile(const char16_t* oldPath, const char16_t* newPath);

// What PlatReplaceFile and PlatReplaceFileHeld return when newFile is in target's place.
enum PlatReplaced : int {
    kPlatReplaced = 1,           // with the target's owner, group and permissions
    kPlatReplacedOwnerLost = 2,  // POSIX: the target's owner or group could not be given to it
                                 // (only root may give a file away), so it stays the caller's,
                                 // with the target's permissions less set-user-id and set-group-id
};

// Puts newFile in the place of target in one step: the target holds either its old or its new
// bytes at every moment, and keeps its owner, group and permissions, as far as the caller may
// give them (kPlatReplacedOwnerLost above); without a target newFile gets the usual mode of a new
// file, POSIX 0666 less the umask, whatever PlatFileOpen gave it. newFile's data and the folder
// entry are forced to storage. Retries a few times over about a second while the target is held
// by another program. kPlatReplaced or kPlatReplacedOwnerLost on success; on failure (0) the
// target is as it was and newFile still exists.
int PlatReplaceFile(const char16_t* newFile, const char16_t* target);

// PlatReplaceFile for a newFile the caller holds open as fd (from PlatFileOpen), which is
// closed on every path; the same results. The file stays held until it is in place, so no other
// open reaches it in between: always on POSIX, on Windows when fd was opened with
// kPlatRenameWhileOpen (otherwise it is closed first).
int PlatReplaceFileHeld(int fd, const char16_t* newFile, const char16_t* target);

// ---------------------------------------------------------------------------------------------
// Locks between processes

// Takes the lock whose file is path, creating it (empty, mode 0600) when it is missing; the
// lock is this process's alone until PlatLockRelease, and the system releases it when the
// process ends (on a file system without locks between processes, it is had without excluding
// anyone). A lock file nobody holds is taken as it is; POSIX: one this process may not open
// (another user's) is removed and made anew when the system shows that nobody holds it. Waits
// up to waitMs milliseconds while another process holds it. Returns the lock, or null:
// PlatLastError() is then kPlatErrBusy when another process held it all the time,
// kPlatErrExists when what stands at path is no empty plain file of one name (a link, a folder,
// a FIFO, a file with data or with a second name: it is neither written nor removed),
// kPlatErrAccess when it may not be opened and whether anyone holds it cannot be told, or what
// the system reported.
void* PlatLockAcquire(const char16_t* path, int waitMs);

// Removes the lock's file and releases it; a null lock is ignored.
void PlatLockRelease(void* lock);

// ---------------------------------------------------------------------------------------------
// Time

struct PlatLocalTime {
    int year, month, day;  // month 1..12, day 1..31
    int hour, minute, second, milliseconds;
    int dayOfWeek;  // 0 Sunday .. 6 Saturday
};

// Fills time with the current local time (the fixed time, while a test has set one).
void PlatGetLocalTime(PlatLocalTime* time);

// Test seam: makes PlatGetLocalTime report a copy of *time from now on; null gives the clock back.
void PlatSetFixedLocalTime(const PlatLocalTime* time);

// Milliseconds since an arbitrary start; wraps around at 2^32.
uint32_t PlatTickCount();

// Finest and coarsest timer periods in milliseconds; 1 on success, 0 on failure.
int PlatTimerCaps(uint32_t* minPeriod, uint32_t* maxPeriod);

// Asks for (Begin) or releases (End) a timer period in milliseconds; 1 on success, 0 on failure.
int PlatTimerBeginPeriod(uint32_t period);
int PlatTimerEndPeriod(uint32_t period);

// ---------------------------------------------------------------------------------------------
// Dynamic libraries

// Loads a shared library (.so / .dll) by path; returns its module handle, or null on failure.
void* PlatLibraryLoad(const char16_t* path);

// Finds an exported function by its 8-bit name; null when missing.
void* PlatLibrarySymbol(void* module, const char* name);

// Unloads a library; 1 on success, 0 on failure.
int PlatLibraryFree(void* module);

// Tells the loader that the library needs no per-thread attach and detach calls (Windows);
// 1 on success, 0 on failure. POSIX has no such calls and reports 1.
int PlatLibraryDisableThreadCalls(void* module);

// ---------------------------------------------------------------------------------------------
// The system

// Copies the full path of the running executable into buffer (size units, "\" separators);
// 1 on success, 0 on failure (buffer then empty).
int PlatExecutablePath(char16_t* buffer, int size);

// The separator the system's own users write in paths: "/" on POSIX, "\" on Windows. The core
// always uses "\"; this is for showing a path as a user would write it.
char16_t PlatUserPathSeparator();

// The major version of the operating system (Windows: 5, 6, 10; Linux: the kernel's major).
int PlatOsMajorVersion();

// Standard per-user and shared folders.
enum PlatFolder : int {
    kPlatFolderAppData = 0,        // the user's application data
    kPlatFolderDocuments = 1,      // the user's documents
    kPlatFolderProfile = 2,        // where per-user saved data goes (Windows: the profile folder)
    kPlatFolderCommonAppData = 3,  // application data shared by all users
    kPlatFolderLocalAppData = 4,   // the user's local (non-roaming) application data
};

// Copies a standard folder into buffer (size units), creating the folder when it is missing;
// 1 on success, 0 on failure (buffer then empty).
int PlatStandardFolder(int folder, char16_t* buffer, int size);

// Total physical memory in bytes (0 when unknown) and the page size in bytes.
uint64_t PlatPhysicalMemory();
int PlatPageSize();

// ---------------------------------------------------------------------------------------------
// Monitors

// A GUI host's way of counting the display monitors it can see.
using PlatMonitorCounter = int (*)();

// Installs (or with null removes) the GUI host's counter; returns the one installed before.
PlatMonitorCounter PlatSetMonitorCounter(PlatMonitorCounter counter);

// The number of display monitors: the installed counter's answer; without one, 0 on POSIX
// (no display without a GUI host) and the system's count on Windows.
int PlatMonitorCount();

// ---------------------------------------------------------------------------------------------
// A private heap

// Creates a growable private heap; null on failure.
void* PlatHeapCreate();

// Allocates size bytes (not zero-filled) from the heap; null on failure or for a null heap.
void* PlatHeapAlloc(void* heap, size_t size);

// Returns a block to its heap; a null block is ignored.
void PlatHeapFree(void* heap, void* block);

// Coalesces free blocks where the platform can; returns the largest free block or 0.
size_t PlatHeapCompact(void* heap);

// Destroys the heap and every block still in it; a null heap is ignored.
void PlatHeapDestroy(void* heap);

// ---------------------------------------------------------------------------------------------
// Text

// Converts count bytes of 8-bit text in the ANSI code page (Windows-1252 on POSIX) to UTF-16.
// Writes at most dstSize units (no terminator added); returns the units written.
int PlatAnsiToUtf16(const char* src, int count, char16_t* dst, int dstSize);

// The console streams of a console program.
enum PlatStream : int { kPlatStdout = 1, kPlatStderr = 2 };

// Writes UTF-16 text to a console stream (UTF-8 on POSIX, the console's own form on Windows);
// invalid sequences are replaced. A Windows GUI program given no such stream writes to the
// console of the program that started it, where there is one. Returns 1 on success, 0 on failure.
int PlatWriteConsole(int stream, const char16_t* text);

// 1 when the stream is an interactive terminal.
int PlatIsTerminal(int stream);

// ---------------------------------------------------------------------------------------------
// Interruption

// Files a run is making that must not outlive it (temporary files, lock files), removed when the
// process is interrupted: by SIGINT, SIGTERM or SIGHUP on POSIX; by Ctrl-C, Ctrl-Break or the
// console closed on Windows. The removal, the message and the exit happen only once
// PlatHandleInterrupts has been called; before that, an interruption ends the process as the
// system does.

// Installs the handler (again: replaces the message). On interruption it removes every file still
// registered, writes message (UTF-16, may be empty) to stderr when there was any, and ends the
// process with status 128 + the signal's number on POSIX (130 for SIGINT), 130 on Windows. The
// handler makes only calls that are safe in a signal handler.
void PlatHandleInterrupts(const char16_t* message);

// Registers path (taken as a full path now, so that a later change of folder does not move it)
// for removal on interruption. fd, when not -1, is the descriptor the process holds the file
// by: on Windows it is closed first, since a file held without shared deletion cannot be
// removed. Registering a path again replaces its descriptor. 1 when registered; 0 when the path
// is too long or kPlatInterruptPaths paths are registered already.
constexpr int kPlatInterruptPaths = 16;
int PlatRemoveOnInterrupt(const char16_t* path, int fd = -1);

// Forgets path, as it was registered (the file was put in place or removed); nothing when it is
// not registered.
void PlatForgetOnInterrupt(const char16_t* path);

// Holds interruptions back from PlatHoldInterrupts to the matching PlatReleaseInterrupts (the
// pairs may nest), so that a file created in between is registered before the handler can run;
// an interruption that came meanwhile is handled at the release.
void PlatHoldInterrupts();
void PlatReleaseInterrupts();

// PlatHoldInterrupts for the life of a scope.
struct PlatInterruptHold {
    PlatInterruptHold() { PlatHoldInterrupts(); }
    ~PlatInterruptHold() { PlatReleaseInterrupts(); }
    PlatInterruptHold(const PlatInterruptHold&) = delete;
    PlatInterruptHold& operator=(const PlatInterruptHold&) = delete;
};

// ---------------------------------------------------------------------------------------------
// Errors

// What went wrong, in the same words on both halves. Each half maps its native codes (errno on
// POSIX, GetLastError on Windows) to these in one table.
enum PlatError : int {
    kPlatErrNone = 0,
    kPlatErrNotFound,    // no such file or folder
    kPlatErrExists,      // the file exists already
    kPlatErrAccess,      // permission denied
    kPlatErrNoSpace,     // the device is full
    kPlatErrIo,          // the device reported an error
    kPlatErrBusy,        // held by another program
    kPlatErrReadOnly,    // a read-only file system
    kPlatErrTooLong,     // a name or a path is too long
    kPlatErrTooLarge,    // the file would grow beyond what the file system holds
    kPlatErrOther,       // anything else
};

// The error of the last file-system call of this layer that failed in the calling thread, or
// kPlatErrNone when none failed since PlatClearLastError.
int PlatLastError();

// Forgets the last error of the calling thread, before a step whose failure is to be explained.
void PlatClearLastError();

// A short lower-case text for an error ("no space left on the device"); never null.
const char16_t* PlatErrorText(int error);

// ---------------------------------------------------------------------------------------------
// Fault injection (for tests)

// Every file-system call of each half passes one checkpoint of its kind before it reaches the
// operating system, as SQLite's table of system calls does. A test can make the Nth call of a
// kind fail as the system would (the call then fails with the chosen error, PlatLastError
// reports it, and the OS is not asked), and can watch the order of the calls.
enum PlatCall : int {
    kPlatCallOpen = 0,  // opening a file (PlatFileOpen and the opens inside the replace)
    kPlatCallRead,      // PlatFileRead and the reads of PlatFileCopy
    kPlatCallWrite,     // PlatFileWrite and the writes of PlatFileCopy
    kPlatCallFlush,     // PlatFileFlush
    kPlatCallSync,      // forcing the new file to storage inside PlatReplaceFile
    kPlatCallRename,    // the rename of PlatMoveFile and PlatReplaceFile
    kPlatCallClose,     // PlatFileClose
    kPlatCallKinds
};

// Makes the nth call of kind call from now on (1 = the next one) fail with error (a PlatError);
// when persistent is non-zero every later call of that kind fails too, as on a full disk.
// nth 0 disarms that kind.
void PlatFailCall(int call, int nth, int error, int persistent);

// Disarms every fault, zeroes the counts and removes the observer.
void PlatResetCalls();

// How many calls of kind call reached the checkpoint since the last PlatResetCalls.
int PlatCallCount(int call);

// Called with the kind of every call at the checkpoint, before it is made (or failed).
using PlatCallObserver = void (*)(int call);

// Installs (or with null removes) the observer; returns the one installed before.
PlatCallObserver PlatSetCallObserver(PlatCallObserver observer);

// What a call is about, for an observer that replays a run's effect on storage (a test that
// simulates a power cut after each call).
struct PlatCallDetail {
    int call;             // PlatCall
    int fd;               // the descriptor it works on (write, flush, sync, close), else -1
    void* handle;         // Windows: the handle a sync works on when it has no descriptor, else null
    const char* path;     // open, rename: the (old) path, UTF-8 as the system takes it, else null
    const char* newPath;  // rename: the new path, else null
    int64_t count;        // write: the bytes asked for, written at the descriptor's position
};

// Called with the detail of every call at the checkpoint, after the PlatCallObserver.
using PlatCallDetailObserver = void (*)(const PlatCallDetail& detail);

// Installs (or with null removes) the detail observer; returns the one installed before.
// PlatResetCalls removes it too.
PlatCallDetailObserver PlatSetCallDetailObserver(PlatCallDetailObserver observer);
