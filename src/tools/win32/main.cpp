// quillmend-cli on Windows: a console program whose arguments arrive as UTF-16.
#include <string>
#include <vector>

#include "tools/cli.h"

int wmain(int argc, wchar_t** argv) {
    std::vector<std::u16string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(reinterpret_cast<const char16_t*>(argv[i]));
    return RunCli(args);
}
