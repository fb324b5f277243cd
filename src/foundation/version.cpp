/*
 * Joins the given program name with the build's three version macros.
 */
#include "foundation/version.h"

#include "foundation/format.h"

std::u16string ProgramVersionText(const char16_t* program) {
    return FormatString(u"%s %d.%d.%d", program, QM_VERSION_MAJOR, QM_VERSION_MINOR, QM_VERSION_PATCH);
}
