// quillmend-cli on POSIX: UTF-8 arguments become UTF-16 texts.
#include <string>
#include <vector>

#include "tools/cli.h"
#include "tools/cli_args.h"

int main(int argc, char** argv) {
    std::vector<std::u16string> args;
    for (int i = 1; i < argc; ++i) args.push_back(DecodeUtf8Argument(argv[i]));
    return RunCli(args);
}
