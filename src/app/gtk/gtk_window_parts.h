// What the GTK windows share: paths between the program's form ("\" separators) and the one GTK
// shows and opens, and the busy cursor.
#pragma once

#include <gtk/gtk.h>

#include <string>

// A path of the program as the system writes it ("/" separators), unchanged otherwise.
std::string ShownPath(const std::u16string& path);

// The same as a native absolute path; a relative one is taken from the current directory.
std::string NativePath(const std::u16string& path);

// A native path in the program's form.
std::u16string ProgramPath(const char* native);

// The cursor over window while it works: the arrow with the busy sign, which still takes clicks
// (busy), or the window's usual one.
void SetBusyCursor(GtkWidget* window, bool busy);
