#include "app/quillmend_app.h"

#include <utility>

#include "app/log_header.h"
#include "foundation/strings.h"

CQuillmend2App::CQuillmend2App(std::u16string commandLine, bool separatorsToConvert)
    : commandLine_(std::move(commandLine)), separatorsToConvert_(separatorsToConvert) {}

bool CQuillmend2App::InitInstance() {
    const char16_t* text = commandLine_.c_str();
    if (!StrIsEmpty(text) && StrEqualsN(text, u"Updating to", 11, 0)) {
        WriteLogHeader(text);
        return false;
    }
    // The patch, option-file and default modes come with the services.
    return false;
}
