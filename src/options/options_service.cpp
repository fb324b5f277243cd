/*
 * Keeps one OptionIniFile object for all callers and counts its loans. Open replaces the object,
 * Acquire hands out its pointer, and Release or ReleaseAndSave takes the loan back. Open leaves
 * the count alone, so loans of a replaced document stay counted until they are given back. optInit
 * clears the pointer without closing anything, so it has to run before the first Open.
 */
#include "options/options_service.h"

#include <new>

#include "foundation/debug_print.h"
#include "foundation/strings.h"
#include "options/option_ini_file.h"

namespace {

// Characters reserved in the shared file's pool for names and values added while it is lent.
constexpr int kReserveChars = 61440;

}  // namespace

optOptionsClass::~optOptionsClass() { DestroyFile(); }

void optOptionsClass::DestroyFile() {
    if (!file_) return;
    file_->Close();
    delete file_;
    file_ = nullptr;
}

void optOptionsClass::optInit() {
    file_ = nullptr;
    refCount_ = 0;
    suppressDefaults_ = 0;
}

void optOptionsClass::optExit() {
    if (refCount_ > 0) DebugPrint(u"Reference count for OptionIniFile is %d!", refCount_);
    DestroyFile();
}

OptionIniFile* optOptionsClass::Open(const char16_t* path) {
    DestroyFile();
    file_ = new (std::nothrow) OptionIniFile;
    if (!file_) return nullptr;
    file_->Open(path, suppressDefaults_ == 0 ? 1 : 0, 0, kReserveChars);
    return file_;
}

int optOptionsClass::Reload() { return file_ ? file_->Reload() : 0; }

int optOptionsClass::Acquire(OptionIniFile** file) {
    if (!file_ || !file) return 0;
    *file = file_;
    ++refCount_;
    return 1;
}

int optOptionsClass::Release(OptionIniFile** pOptionsIniFile) {
    // A mismatch is reported but does not stop the release: a borrower whose document was replaced
    // by Open still has a loan to give back.
    if (!pOptionsIniFile || *pOptionsIniFile != file_) DebugPrint(u"Invalid pOptionsIniFile!!");
    if (refCount_ <= 0)
        DebugPrint(u"Unable to release OptionIniFile, reference count already at 0!");
    else
        --refCount_;
    if (pOptionsIniFile) *pOptionsIniFile = nullptr;
    return refCount_;
}

int optOptionsClass::ReleaseAndSave(OptionIniFile** pOptionsIniFile) {
    if (!pOptionsIniFile || *pOptionsIniFile != file_) DebugPrint(u"Invalid pOptionsIniFile!!");
    if (refCount_ <= 0) {
        DebugPrint(u"Unable to release OptionIniFile, reference count already at 0!");
        if (pOptionsIniFile) *pOptionsIniFile = nullptr;
        return 0;
    }
    --refCount_;
    if (!file_) {
        if (pOptionsIniFile) *pOptionsIniFile = nullptr;
        return 0;
    }
    // The path is copied out first: reopening destroys the document that holds it.
    char16_t* path = StrClone(file_->path());
    const int saved = file_->Save(nullptr);
    // With two loans out, the first call saves and leaves the count at 1, so the other borrower's
    // pointer stays good; the second reaches 0 and reopens. A failed save keeps the document in
    // memory.
    if (saved && refCount_ <= 0 && path) {
        Open(path);
        refCount_ = 0;
    }
    StrFree(&path);
    if (pOptionsIniFile) *pOptionsIniFile = nullptr;
    return saved;
}

int optOptionsClass::SetSuppressDefaults(int flag) {
    const int previous = suppressDefaults_;
    if (flag != suppressDefaults_) {
        suppressDefaults_ = flag;
        // An open document takes the change at once; otherwise the flag waits for the next Open.
        if (file_) file_->SetAddDefaults(flag == 0 ? 1 : 0);
    }
    return previous;
}
