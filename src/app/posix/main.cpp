// The program's entry on POSIX: the arguments become one command-line text.
#include "app/command_line.h"
#include "app/quillmend_app.h"

int main(int argc, char** argv) {
    CQuillmend2App app(JoinArguments(argc, argv), true);
    app.InitInstance();
    return app.ExitCode();
}
