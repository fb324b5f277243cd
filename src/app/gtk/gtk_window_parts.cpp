/*
 * Converts between the program's UTF-16 paths and the UTF-8 ones GTK takes, and switches a
 * window's busy cursor.
 */
#include "app/gtk/gtk_window_parts.h"

#include "foundation/paths.h"
#include "platform/utf8.h"

std::string ShownPath(const std::u16string& path) {
    std::string shown = Utf16ToUtf8(path.c_str());
    for (char& c : shown)
        if (c == '\\') c = '/';
    return shown;
}

std::string NativePath(const std::u16string& path) {
    std::string native = ShownPath(path);
    // With "/home/u" as the current directory, "a\..\b.cat" becomes "/home/u/b.cat"; a path that
    // already starts with "/" is not canonicalised.
    if (native.empty() || native[0] != '/') {
        gchar* here = g_get_current_dir();
        gchar* joined = g_build_filename(here, native.c_str(), nullptr);
        gchar* canonical = g_canonicalize_filename(joined, nullptr);
        native = canonical;
        g_free(canonical);
        g_free(joined);
        g_free(here);
    }
    return native;
}

std::u16string ProgramPath(const char* native) {
    return PathUseBackslashes(Utf8ToUtf16(native, Utf8Invalid::kReplace));
}

void SetBusyCursor(GtkWidget* window, bool busy) {
    GdkWindow* gdk = window ? gtk_widget_get_window(window) : nullptr;
    if (!gdk) return;
    GdkCursor* cursor = busy ? gdk_cursor_new_from_name(gdk_window_get_display(gdk), "progress") : nullptr;
    gdk_window_set_cursor(gdk, cursor);
    // The GdkWindow holds its own reference, so this one is released; a null cursor brings back
    // the inherited one.
    if (cursor) g_object_unref(cursor);
}
