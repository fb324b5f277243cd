/*
 * Finds a built program by climbing from the running test program's own path to the build folder.
 */
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "platform/platform.h"
#include "support/run_program.h"

std::u16string BuiltProgram(const std::u16string& name) {
    // Test programs live in <build>/tests/<layer>/; programs in <build>/bin/.
    char16_t exe[kMaxPath], layer[kMaxPath], tests[kMaxPath], build[kMaxPath];
    PlatExecutablePath(exe, kMaxPath);
    // From <build>/tests/tools/x the three steps give <build>/tests/tools, <build>/tests and
    // <build>.
    PathGetDirectory(exe, layer, kMaxPath);
    PathGetDirectory(layer, tests, kMaxPath);
    PathGetDirectory(tests, build, kMaxPath);
    std::u16string path = std::u16string(build) + u"\\bin\\" + name;
#ifdef _WIN32
    path += u".exe";
#endif
    return path;
}
