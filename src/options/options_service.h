// The options service ("OPT"): one shared option file for the whole process, lent out under a
// reference count. Loans do not block anything: Open and Reload act on the shared document even
// while it is lent, and a borrower's pointer is valid only until its own release or until Open
// replaces the document (which the last ReleaseAndSave does).
#pragma once

#include <cstdint>

class OptionIniFile;

// The virtual operations in their fixed slot order. No virtual destructor: the one instance is
// static and never deleted through this interface.
class optIOptionsClass {
public:
    virtual OptionIniFile* Open(const char16_t* path) = 0;                 // 0
    virtual int Reload() = 0;                                              // 1
    virtual int Acquire(OptionIniFile** file) = 0;                         // 2
    virtual int Release(OptionIniFile** pOptionsIniFile) = 0;              // 3
    virtual int ReleaseAndSave(OptionIniFile** pOptionsIniFile) = 0;       // 4
    virtual int SetSuppressDefaults(int flag) = 0;                         // 5
};

class optOptionsClass : public optIOptionsClass {
public:
    optOptionsClass() = default;
    optOptionsClass(const optOptionsClass&) = delete;
    optOptionsClass& operator=(const optOptionsClass&) = delete;
    ~optOptionsClass();

    // The service's start: no file, no loans, defaults added on reads.
    void optInit();

    // The service's stop: reports loans still outstanding, then closes and destroys the file.
    void optExit();

    // Closes and destroys the current file (loans or not) and opens path as the new shared file,
    // adding defaults on reads unless they are suppressed; null when no object can be allocated.
    OptionIniFile* Open(const char16_t* path) override;

    // Re-reads the shared file from its path; 0 when none is open.
    int Reload() override;

    // Lends the shared file: stores it in *file and counts the loan; 0 when none is open.
    int Acquire(OptionIniFile** file) override;

    // Gives a loan back without saving; nulls the caller's pointer and returns the new count.
    int Release(OptionIniFile** pOptionsIniFile) override;

    // Gives a loan back and saves the shared file; after the last loan the file is opened again
    // from disk. Returns the result of the save, or 0.
    int ReleaseAndSave(OptionIniFile** pOptionsIniFile) override;

    // Stops (non-zero) or resumes adding defaults on reads; returns the previous flag.
    int SetSuppressDefaults(int flag) override;

    // For inspection.
    OptionIniFile* file() const { return file_; }
    int32_t refCount() const { return refCount_; }

private:
    void DestroyFile();

    OptionIniFile* file_ = nullptr;
    int32_t refCount_ = 0;
    int suppressDefaults_ = 0;
};
