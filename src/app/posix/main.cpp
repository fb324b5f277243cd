// The program's entry on POSIX: the arguments become one command-line text. The dialog is GTK's;
// GTK itself starts only when the dialog is about to run.
#include "app/command_line.h"
#include "app/gtk/gtk_dialog_host.h"
#include "app/quillmend_app.h"

int main(int argc, char** argv) {
    GtkAppHost host;
    CQuillmend2App app(JoinArguments(argc, argv), true, &host);
    app.InitInstance();
    return app.ExitCode();
}
